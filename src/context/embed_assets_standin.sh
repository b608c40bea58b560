#!/usr/bin/env bash
# Stand-in generator of the embedded asset table: embed_assets_standin.sh <dist folder> <output .cpp>
set -euo pipefail
dist=$1
out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mapfile -t files < <(cd "$dist" && find . -type f | sed 's#^\.##' | LC_ALL=C sort)
{
  echo '#include "context/app_context.hpp"'
  echo 'namespace vornai_vizez_desktop::context {'
  echo 'namespace {'
  i=0
  for f in "${files[@]}"; do
    brotli -q 11 -c "$dist$f" >"$tmp/$i.br"
    echo "const std::uint8_t asset_$i[] = {"
    od -An -v -tu1 "$tmp/$i.br" | tr -s ' ' | sed 's/^ //; s/ $//; s/ /,/g; s/$/,/'
    echo '};'
    i=$((i + 1))
  done
  echo 'const EmbeddedAsset table[] = {'
  i=0
  for f in "${files[@]}"; do
    echo "  {\"$f\", asset_$i, $(stat -c %s "$dist$f")},"
    i=$((i + 1))
  done
  echo '};'
  echo 'const std::string_view hashes[] = {'
  for f in "${files[@]}"; do
    case "$f" in
      /assets/*.js) echo "  \"'sha256-$(openssl dgst -sha256 -binary "$dist$f" | base64 -w0)'\"," ;;
    esac
  done
  echo '};'
  echo '}  // namespace'
  echo 'EmbeddedAssets embedded_assets() { return {table, hashes}; }'
  echo '}  // namespace vornai_vizez_desktop::context'
} >"$out.tmp"
mv "$out.tmp" "$out"
