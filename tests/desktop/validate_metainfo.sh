#!/usr/bin/env bash
# Usage: validate_metainfo.sh FILE
# Validates software-centre data as AppStream does, pedantic too, and exits
# 0 only when it says nothing but one note: the id has capitals, as the
# launcher's desktop id (net.vekdemo.VEKDemo) and the window's desktop file
# name have. Prints what it says otherwise.
set -uo pipefail
out=$(appstreamcli validate --no-net --pedantic "$1" 2>&1) &&
  ! grep -E '^[EWIP]: ' <<<"$out" | grep -qv ': cid-contains-uppercase-letter ' && exit 0
echo "$out"
exit 1
