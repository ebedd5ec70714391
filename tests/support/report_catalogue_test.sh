#!/usr/bin/env bash
# Every report text marked in the code (Tr, TrFormat) has its Brazilian
# Portuguese in po/pt_BR.po: xgettext lists the marked texts, msgcmp fails on
# each one the catalogue lacks or leaves untranslated (or marks fuzzy), so that
# no report line can be added in English only.
#   tests/support/report_catalogue_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t sources < <(cd "$source_dir" && find src -name '*.cc' | sort)
(cd "$source_dir" &&
  xgettext --from-code=UTF-8 --language=C++ --keyword= --keyword=Tr --keyword=TrFormat:1 \
    -o "$work/report.pot" "${sources[@]}")
[ -s "$work/report.pot" ] || { echo "no marked text was found in src/"; exit 1; }
msgcmp "$source_dir/po/pt_BR.po" "$work/report.pot"
echo "$(($(grep -c "^msgid " "$work/report.pot") - 1)) marked texts, each translated"
