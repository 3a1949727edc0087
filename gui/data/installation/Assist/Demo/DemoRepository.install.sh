#!/bin/sh
# Installs the demo models of the package "DemoRepository" into a folder of the user's choice and
# rewrites the package's page, which the assistant shows.
#
#   DemoRepository.install.sh TARGET_FOLDER PACKAGE_PAGE
#
# The models come from DemoRepository.tar beside this script. Every member of the archive must
# stay inside the target folder: a member with an absolute name, a ".." part, or that is not a
# plain file or folder (a link, a device) refuses the whole archive, and nothing is unpacked.
set -u

fail() {
    echo "DemoRepository: $1" >&2
    exit "${2:-2}"
}

[ "$#" -eq 2 ] || fail "usage: $0 TARGET_FOLDER PACKAGE_PAGE"
target=$1
page=$2
[ -n "$target" ] || fail "no target folder given"
here=$(cd "$(dirname "$0")" && pwd) || fail "cannot find the package's folder"
archive="$here/DemoRepository.tar"
[ -f "$archive" ] || fail "the archive $archive is missing"

names=$(LC_ALL=C tar -tf "$archive") || fail "cannot read $archive"
listing=$(LC_ALL=C tar -tvf "$archive") || fail "cannot read $archive"
if ! printf '%s\n' "$names" | while IFS= read -r name; do
    case "$name" in
    /* | .. | ../* | */.. | */../*) exit 1 ;;
    esac
done; then
    fail "$archive holds a member outside the target folder; nothing was installed" 3
fi
if printf '%s\n' "$listing" | cut -c1 | grep -q '[^-d]'; then
    fail "$archive holds a link or a special file; nothing was installed" 3
fi

mkdir -p -- "$target" || fail "cannot make the folder $target"
LC_ALL=C tar -xf "$archive" -C "$target" --no-same-owner --no-same-permissions ||
    fail "unpacking into $target failed"

# The package page: the installed models, each a link that loads it on a line of its own (the
# assistant shows the page as flowing text: a line ends only at "<br/>").
escape() {
    printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}
if [ -n "$page" ]; then
    {
        printf '<?xml version="1.0" encoding="utf-8"?>\n<kv:kivml xmlns:kv="uri:1">\n'
        printf '<h2>DemoRepository</h2>\n'
        printf 'The demo models are installed in <kv:os_explorer file="%s">%s</kv:os_explorer>.<br/>\n<br/>\n' \
            "$(escape "$target")" "$(escape "$target")"
        find "$target" -type f -name '*.kiv' | LC_ALL=C sort | while IFS= read -r model; do
            printf '<kv:loadmain file="%s">%s</kv:loadmain><br/>\n' "$(escape "$model")" \
                "$(escape "${model#"$target"/}")"
        done
        printf '</kv:kivml>\n'
    } >"$page.part" && mv -f -- "$page.part" "$page" || fail "cannot write the package page $page"
fi
exit 0
