#!/usr/bin/env bash
echo "run.sh: the main job arrives with the first rendered triangle" >&2
exit 1
