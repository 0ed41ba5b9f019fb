#!/bin/sh
# Runs one fuzz target as a test: replays its seed corpus, then tries new inputs. The first folder
# receives what the run finds (made afresh here, inside the build tree); the seeds stay untouched.
# usage: replay.sh TARGET FOUND_FOLDER SEED_FOLDER [libFuzzer options...]
set -e
target=$1 found=$2 seeds=$3
shift 3
mkdir -p "$found"
exec "$target" -artifact_prefix="$found/" "$@" "$found" "$seeds"
