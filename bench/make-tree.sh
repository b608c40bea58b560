# Sourced by the storage benches: make_tree ROOT COUNT KIB fills ROOT with COUNT files of KIB KiB of one random
# content, 1,000 a folder (d0/f0, d0/f1, ...). One tee writes a whole folder: a cp per file took over 25 minutes
# for the 100,000-file tree on a busy machine.
make_tree() {
  local root=$1 count=$2 kib=$3 seed
  mkdir -p "$root"
  seed=$(mktemp -p "$(dirname "$root")")
  head -c $((kib * 1024)) /dev/urandom >"$seed"
  for ((start = 0; start < count; start += 1000)); do
    local folder=$root/d$((start / 1000)) names=()
    mkdir "$folder"
    for ((i = start; i < count && i < start + 1000; i++)); do names+=("$folder/f$i"); done
    tee "${names[@]}" <"$seed" >/dev/null
  done
  rm "$seed"
}
