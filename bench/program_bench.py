#!/usr/bin/env python3
"""The whole program's run for 10, 1,000 and 100,000 folders, each beside a floor measured in the
same run: the same SELECT and UPDATE through the sqlite3 command-line shell, writing the same list
file, and starting the same child. Prints the median of the repetitions, the ratio program/floor
and the growth from one size to the next (a tenfold or hundredfold size should cost about as many
times more).

usage: program_bench.py PROGRAM CHILD [--sizes 10,1000,100000] [--repetitions 3]
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def make_sandbox(root, folders, child):
    """A sandbox as the program sees it on Linux: temporary, local application-data and program-files
    folders from the environment, a filesync.db of `folders` rows, each an existing hidden folder."""
    env = dict(os.environ)
    temp = os.path.join(root, "temp")
    appdata = os.path.join(root, "appdata")
    programs = os.path.join(root, "programs")
    env.update({"TMP": temp, "TEMP": temp, "LOCALAPPDATA": appdata, "ProgramFiles(x86)": programs})
    for folder in (temp, appdata, programs):
        os.makedirs(folder)
    hook = os.path.join(programs, "Varnel", "Varnel Tessary", "Drovane", "customhook")
    os.makedirs(hook)
    shutil.copy(child, os.path.join(hook, "DrovaneCustomHook.exe"))
    data = os.path.join(root, "data")
    os.makedirs(data)
    paths = []
    for n in range(folders):
        path = os.path.join(data, "folder %06d" % n)
        os.mkdir(path)
        os.setxattr(path, "user.DOSATTRIB", b"0x12")  # hidden directory
        paths.append(path)
    db_folder = os.path.join(appdata, "Varnel", "Tamsk")
    os.makedirs(db_folder)
    db = os.path.join(db_folder, "filesync.db")
    connection = sqlite3.connect(db)
    connection.execute("CREATE TABLE folders (path TEXT, favorite TEXT)")
    connection.executemany("INSERT INTO folders VALUES (?, 'no')", ((p,) for p in paths))
    connection.commit()
    connection.close()
    return env, db, os.path.join(hook, "DrovaneCustomHook.exe"), temp, paths


def time_once(command, env, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, env=env, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def program_run(program, env):
    return time_once([program, "--install=0"], env)


def floor_run(db, child, temp, paths, env):
    """The same work without the program: the shell reads the paths into a list file and marks every
    folder in one transaction, then the same child starts in its own folder and reads the list."""
    start = time.perf_counter()
    listing = os.path.join(temp, "{00000000-0000-0000-0000-000000000000}")
    subprocess.run(["sqlite3", db, ".output " + listing, "SELECT path FROM folders;", ".output stdout",
                    "BEGIN; UPDATE folders SET favorite='yes'; COMMIT;"], check=True, env=env)
    subprocess.run([child, "--cleanupFoldersInFile=" + listing], cwd=os.path.dirname(child), check=True, env=env)
    os.remove(listing)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("child")
    parser.add_argument("--sizes", default="10,1000,100000")
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]

    rows = []
    for size in sizes:
        root = tempfile.mkdtemp(prefix="bramlet-bench-")
        try:
            env, db, child, temp, paths = make_sandbox(root, size, args.child)
            program_times, floor_times = [], []
            for _ in range(args.repetitions):
                # Side by side: one of each per repetition, so both see the same machine.
                for path in paths:
                    os.setxattr(path, "user.DOSATTRIB", b"0x12")
                program_times.append(program_run(args.program, env))
                floor_times.append(floor_run(db, child, temp, paths, env))
            rows.append((size, statistics.median(program_times), statistics.median(floor_times)))
        finally:
            shutil.rmtree(root, ignore_errors=True)

    print("%10s %14s %14s %8s %16s" % ("folders", "program (ms)", "floor (ms)", "ratio", "program growth"))
    previous = None
    for size, program, floor in rows:
        growth = ""
        if previous:
            growth = "x%.1f for x%d" % (program / previous[1], size // previous[0])
        print("%10d %14.1f %14.1f %8.2f %16s" % (size, program * 1000, floor * 1000, program / floor, growth))
        previous = (size, program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
