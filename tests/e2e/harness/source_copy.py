# SPDX-License-Identifier: MIT
"""A copy of the source tree in a folder of its own, as a user who cloned it
has it: the history (git clone, for the last commit's date) and the working
tree's files on top, so that edits not yet committed are built too. The build
folders and anything else git ignores stay behind."""
import io
import os
import subprocess
import tarfile

SOURCE = os.environ.get("TEXTFX_SOURCE", "")


def copy_source(into, source=SOURCE):
    """Copies `source` to the new folder `into` and returns `into`."""
    def git(*args, cwd=source):
        return subprocess.run(["git", *args], cwd=cwd, capture_output=True, check=True, timeout=120).stdout

    git("clone", "--quiet", "--shared", "--no-checkout", source, into)
    names = [n for n in git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split(b"\0") if n]
    archive = io.BytesIO()
    with tarfile.open(fileobj=archive, mode="w") as tar:
        for name in names:
            path = os.path.join(source, os.fsdecode(name))
            if os.path.lexists(path):  # a file deleted but not yet committed is left out
                tar.add(path, arcname=os.fsdecode(name), recursive=False)
    archive.seek(0)
    with tarfile.open(fileobj=archive) as tar:
        tar.extractall(into)
    return into


def last_commit_time(folder):
    done = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=folder, capture_output=True, check=True)
    return int(done.stdout)
