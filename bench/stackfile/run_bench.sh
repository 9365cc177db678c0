#!/bin/sh
# Loading and saving the benchmark stacks (bench.kx, and the text-heavy
# text.kx) in whole processes, beside
# Python's pickle reading and writing the same content: as objects
# (dictionaries, lists, texts and bytes holding the stack's properties) and
# as the stack file's bytes in one object. Makes the files in a temporary
# folder and prints the commands to time side by side (any tool that runs
# two commands in turn and takes the median of their ratios will do; keep
# the folder until done, it is removed by "run_bench.sh clean FOLDER").
# Usage: run_bench.sh KXSCRIPT OBJ_STACKFILE_BENCH   (a Release build)
set -eu
if [ "$1" = clean ]; then
    rm -rf "$2"
    exit 0
fi
kxscript=$(realpath "$1")
bench=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
work=$(mktemp -d)
cd "$work"
KXBENCH_STACK_FILE="$work/bench.kx" KXBENCH_TEXT_STACK_FILE="$work/text.kx" "$bench" \
    --benchmark_filter='PlainRead|TextSave' --benchmark_min_time=0.01 > /dev/null 2>&1
"$python" "$here/stack_pickle.py" make objects.pickle
"$python" "$here/stack_pickle.py" maketext text.pickle
"$python" "$here/stack_pickle.py" bytes bench.kx bytes.pickle
echo "in $work: bench.kx $(stat -c %s bench.kx) bytes, objects.pickle $(stat -c %s objects.pickle), bytes.pickle $(stat -c %s bytes.pickle)"
echo "load:  $kxscript $here/load.kxs"
echo "  vs   $python $here/stack_pickle.py load objects.pickle   (or bytes.pickle)"
echo "save:  $kxscript $here/save.kxs"
echo "  vs   $python $here/stack_pickle.py save objects.pickle out.pickle 10   (or bytes.pickle)"
echo "in $work: text.kx $(stat -c %s text.kx) bytes, text.pickle $(stat -c %s text.pickle)"
echo "text load:  $kxscript $here/loadtext.kxs"
echo "  vs        $python $here/stack_pickle.py load text.pickle"
echo "text save:  $kxscript $here/savetext.kxs"
echo "  vs        $python $here/stack_pickle.py save text.pickle out.pickle 10"
echo "start: $kxscript $here/../script/startup.kxs"
echo "  vs   $python $here/../script/startup.py"
