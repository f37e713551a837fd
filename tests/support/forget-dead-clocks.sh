#!/usr/bin/env bash
# faketime names its shared memory after the process id and refuses to start ("sem_open:
# File exists") where an earlier process of that id left one behind: a killed process never
# removes its own. Removes those of processes that no longer run; a running one keeps its.
for segment in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
  [ -e "$segment" ] || continue
  pid=${segment##*_}
  case $pid in '' | *[!0-9]*) continue ;; esac
  [ -e "/proc/$pid" ] || rm -f "$segment"
done
