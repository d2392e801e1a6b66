#!/usr/bin/env bash
#SBATCH --job-name=tolmara-apply
#SBATCH --array=0-9
#SBATCH --cpus-per-task=1
#SBATCH --output=tolmara-apply-%A_%a.log
# Applies a filter chain to many grid files as a Slurm job array: the files listed in
# LIST (one name per line) are cut into as many consecutive pieces as the array has
# tasks, and each task runs one tolmara-apply over its piece.
#
#   sbatch --array=0-9 scripts/slurm-apply.sh CHAIN LIST OUTDIR
#   scripts/slurm-apply.sh --merge OUTDIR > results.csv      # after the array is done
#
# Task i writes OUTDIR/part-IIIII.csv (CSV with a file column, --keep-going: a bad
# file does not cost the others; the task fails with the worst status). --merge joins
# the parts in task order under one header: the same CSV as one call over all files.
# The program is $TOLMARA_APPLY, or tolmara-apply on the PATH.
set -euo pipefail

header="file,name,kind,index,axis,value,axis_name"

if [ "${1:-}" = "--merge" ]; then
    [ $# -eq 2 ] || { echo "usage: $0 --merge OUTDIR" >&2; exit 64; }
    echo "$header"
    for part in "$2"/part-*.csv; do
        [ -e "$part" ] || continue
        tail -n +2 "$part"
    done
    exit 0
fi
if [ $# -ne 3 ]; then
    echo "usage: sbatch --array=0-N $0 CHAIN LIST OUTDIR, then $0 --merge OUTDIR" >&2
    exit 64
fi
chain=$1 list=$2 outdir=$3
: "${SLURM_ARRAY_TASK_ID:?run this script as a job array (sbatch --array=...)}"
task=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
tasks=${SLURM_ARRAY_TASK_COUNT:-1}

mapfile -t files < <(grep -v '^[[:space:]]*$' "$list")
count=${#files[@]}
first=$((count * task / tasks))
last=$((count * (task + 1) / tasks))
mkdir -p "$outdir"
part=$(printf '%s/part-%05d.csv' "$outdir" "$task")
if [ "$first" -ge "$last" ]; then
    echo "$header" > "$part"
    exit 0
fi
status=0
"${TOLMARA_APPLY:-tolmara-apply}" --filters "$chain" --format csv --batch --keep-going \
    "${files[@]:first:last-first}" > "$part.tmp" || status=$?
mv "$part.tmp" "$part"
exit "$status"
