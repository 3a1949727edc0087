#pragma once
// The lists of recent files (models, projects, workspaces) are markup documents whose entries
// are links, newest first. Paths are written with "&" and "<" (and in attributes '"') as
// numeric character references, and every character outside ASCII as its decimal reference, so
// that every list is well-formed XML and reads back unchanged.

#include <string_view>

// Puts the entry (its text, its tag) first in the list file, drops an older entry with the
// same text, keeps at most 100 older entries of the tags "kv:edt", "kv:zavuv" and "kv:kivproj",
// and rewrites the file. With `loadMainLinks` every "kv:edt" entry is followed by a
// "(Load as main file)" link on the same line. A file that cannot be written is left alone,
// silently.
void WriteMarkupFile(std::string_view text, std::string_view tag, std::string_view listPath,
                     bool loadMainLinks);
