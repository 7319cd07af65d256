#!/usr/bin/env bash
# The library's folders ("rooms") include downward only:
#   driver -> inputs, outputs -> rundata -> emafit -> probfun -> numerics -> utilityfuncs
# A room may include its own headers and those of any room below it; inputs
# and outputs stand side by side and include neither each other.  import and
# batch sit on top of the library: they may include any room of it, but not
# each other, and no room of the library includes them.  The programs'
# mains (src/*.cpp) may include anything.  Prints every include that runs
# back up and fails when there is one.
set -euo pipefail
src=${1:?usage: check_include_rooms.sh SRC_DIR}

rank() {
  case $1 in
    utilityfuncs) echo 0 ;; numerics) echo 1 ;; probfun) echo 2 ;; emafit) echo 3 ;;
    rundata) echo 4 ;; inputs | outputs) echo 5 ;; driver) echo 6 ;; import | batch) echo 7 ;;
    *) echo -1 ;;
  esac
}

bad=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  own=$(rank "$room")
  if [ "$own" -lt 0 ]; then
    echo "src/$room: a folder the include rules do not know; add it to $(basename "$0")"
    bad=1
    continue
  fi
  while IFS=: read -r file line target; do
    to=${target%%/*}
    [ "$to" = "$room" ] && continue
    r=$(rank "$to")
    if [ "$r" -lt 0 ] || [ "$r" -ge "$own" ]; then
      echo "${file#"$src"/}:$line: includes \"$target\" ($room may include only rooms below it)"
      bad=1
    fi
  done < <(grep -rnoE '^#include "[a-z_]+/[^"]+"' "$dir" | sed -E 's/:#include "/:/; s/"$//')
done
[ "$bad" -eq 0 ] && echo "every include of src/ runs downward"
exit "$bad"
