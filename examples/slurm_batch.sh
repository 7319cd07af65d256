#!/bin/bash
# torrenta-batch as a Slurm job array: task K of N analyses shard K/N of the
# gauges (every N-th specification file of their sorted list, from the K-th)
# and writes shard_K.csv; the tasks need no coordination, only a shared
# folder.  A second job, once every task has ended, merges the shards into
# the summary of the whole set:
#
#   job=$(sbatch --parsable --array=1-8 examples/slurm_batch.sh @gauges.txt)
#   sbatch --dependency=afterany:$job --wrap \
#       'torrenta-batch --merge --summary torrenta-summary.csv shard_*.csv'
#
# The arguments are torrenta-batch's INPUTs (specification files, folders,
# @LIST).  afterany, not afterok: a task whose shard holds a gauge that did
# not finish with status 0 ends with status 1, and its shard is merged all
# the same.
#SBATCH --job-name=torrenta-batch
#SBATCH --cpus-per-task=8
#SBATCH --time=01:00:00
#SBATCH --output=torrenta-batch_%A_%a.txt
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: sbatch --array=1-N $0 INPUT..." >&2; exit 2; }
exec torrenta-batch -j "${SLURM_CPUS_PER_TASK:-1}" \
  --shard "${SLURM_ARRAY_TASK_ID}/${SLURM_ARRAY_TASK_COUNT}" \
  --summary "shard_${SLURM_ARRAY_TASK_ID}.csv" "$@"
