#!/bin/sh
# Writes the introduction page of the demo package "DemoRepository", which the assistant shows
# until the package is installed.
#
#   DemoRepository.preinstall.sh TARGET_FOLDER PACKAGE_PAGE
#
# The target folder is not used here (it may be empty).
set -u
[ "$#" -eq 2 ] || { echo "usage: $0 TARGET_FOLDER PACKAGE_PAGE" >&2; exit 2; }
page=$2
[ -n "$page" ] || { echo "DemoRepository: no package page given" >&2; exit 2; }
mkdir -p -- "$(dirname "$page")" || exit 2
{
    printf '<?xml version="1.0" encoding="utf-8"?>\n<kv:kivml xmlns:kv="uri:1">\n'
    printf '<h2>DemoRepository</h2>\n'
    # The assistant shows the page as flowing text: a line ends only at "<br/>".
    printf 'Example models of Kivano: a pendulum, an arm driven by muscles, motion capture from C3D '
    printf 'and BVH files, marker tracking and the functions of the modelling language.<br/>\n<br/>\n'
    printf 'They are not installed yet. '
    printf '<kv:cmd cmd="InstallDemoPackage DemoRepository">Install the demo models</kv:cmd><br/>\n'
    printf '</kv:kivml>\n'
} >"$page.part" && mv -f -- "$page.part" "$page"
