#!/bin/bash
# Runs the free-space preview test against tmpfs volumes of known sizes, in a private mount namespace so that
# nothing outside this test sees them.
set -euo pipefail
tests=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root for a mount namespace; skipped"
  exit 0
fi
exec unshare -m bash -c '
  set -euo pipefail
  mount --make-rprivate /
  volumes=$(mktemp -d)
  for size in 128m 64m 65532k 32m; do
    mkdir "$volumes/$size"
    mount -t tmpfs -o "size=$size" tmpfs "$volumes/$size"
  done
  rc=0
  VORNAI_TEST_SIZED_VOLUMES=$volumes "$0" --gtest_filter=StoragePreview.MeasuresFreeSpaceOnTheChosenFoldersVolume || rc=$?
  for size in 128m 64m 65532k 32m; do umount "$volumes/$size"; done
  rm -r "$volumes"
  exit $rc
' "$tests"
