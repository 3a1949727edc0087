#pragma once
// The fingerprint of an editor's text: 64-bit FNV-1a over its bytes. The model-file editor keeps
// the fingerprint of the text as last loaded or saved and compares it at every idle pass, so an
// edit that is undone, or typed back by hand, no longer counts as a change.

#include <cstdint>
#include <string_view>

std::uint64_t HashEditorText(std::string_view text);
