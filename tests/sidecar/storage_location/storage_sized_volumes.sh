#!/bin/bash
# Runs the storage tests that need tmpfs volumes of known sizes (free space, and room for bytes but not for files),
# in a private mount namespace so that nothing outside this test sees them.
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
  declare -A options=([128m]=size=128m [64m]=size=64m [65532k]=size=65532k [32m]=size=32m
                      [inodes-4]=size=128m,nr_inodes=4 [inodes-6]=size=128m,nr_inodes=6)
  for volume in "${!options[@]}"; do
    mkdir "$volumes/$volume"
    mount -t tmpfs -o "${options[$volume]}" tmpfs "$volumes/$volume"
  done
  rc=0
  VORNAI_TEST_SIZED_VOLUMES=$volumes "$0" \
    --gtest_filter=StoragePreview.MeasuresFreeSpaceOnTheChosenFoldersVolume:StorageApply.ATargetOutOfFilesIsStorageFull \
    || rc=$?
  for volume in "${!options[@]}"; do umount "$volumes/$volume"; done
  rm -r "$volumes"
  exit $rc
' "$tests"
