#pragma once
// Small tests on file and entry names. Case is folded for ASCII letters
// only, whatever the locale, so a name compares the same everywhere.

#include <string>
#include <string_view>

namespace tavox {

inline std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

inline bool endsWithIgnoringCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    return lowerAscii(std::string(s.substr(s.size() - suffix.size()))) == lowerAscii(std::string(suffix));
}

}  // namespace tavox
