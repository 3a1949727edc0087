#pragma once
// The wildcard test with which folders collect the members whose names match a pattern written
// in a model ("Seg?", "*.Pos", "Mus*"). "?" stands for one character and "*" for a run of
// characters, but a pattern never matches once the name is used up: "Seg*" matches "Seg1" and not
// "Seg", and "*" alone does not match the empty name. A "*" in the pattern that meets a "*" in
// the name is taken as that plain character. Comparison is byte for byte and case-sensitive.

#include <string_view>

bool MatchNamePattern(std::string_view name, std::string_view pattern);
