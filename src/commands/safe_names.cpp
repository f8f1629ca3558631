/*
 * Turns arbitrary names into single file name components, adds numbers to them, matches them
 * against glob patterns and records which ones are taken. A name is mapped byte by byte, then its
 * tail and the reserved device names are dealt with, and the cut to the length limit comes last so
 * that an added prefix counts towards it. Numbering follows the same cutting and extension rules.
 * Testing a name and claiming it are separate calls, so a caller tests before it claims.
 */
#include "commands/safe_names.h"

#include <cstring>

#include "formats/json_writer.h"

namespace tavox {

namespace {

constexpr size_t kMaxExtensionBytes = 17;  // the dot and 16 bytes

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isUnsafeAscii(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr; }

// Where the extension starts (its dot), or npos: a last dot that is not the
// first byte, with at most 16 bytes after it.
size_t extensionStart(std::string_view name) {
    // For "floor.dds" the dot is at 5 and 9 - 5 = 4 bytes count as the extension, within the limit
    // of 17. A name such as ".cfg" has its only dot in front and is all stem.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return std::string_view::npos;
    return dot;
}

bool isReservedDeviceName(std::string_view name) {
    // Only the part before the first dot counts, so "con.tar.gz" is tested as "CON". Blanks in
    // front of that dot are dropped too, which makes "CON .txt" reserved.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string u;
    for (char c : base) u += upper(c);
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* n : kNames)
        if (u == n) return true;
    // Exactly one digit may follow: "COM1" is reserved, "COM10" and plain "COM" are not.
    if (u.size() >= 4 && (u.compare(0, 3, "COM") == 0 || u.compare(0, 3, "LPT") == 0)) {
        const std::string_view rest = std::string_view(u).substr(3);
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        // The superscript digits one, two and three count as digits there.
        if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return true;
    }
    return false;
}

// The first `max` bytes of valid UTF-8 text or fewer, ending at a character boundary.
std::string_view cutAtCharacter(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    // Steps back while the first byte left out is a UTF-8 continuation byte. With the bytes 61 C3
    // A9 and a limit of 2, text[2] is a continuation, so the cut moves to 1 and the whole two-byte
    // character goes.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void replaceTrailingDotsAndBlanks(std::string& name) {
    for (size_t k = name.size(); k > 0 && (name[k - 1] == '.' || name[k - 1] == ' '); --k) name[k - 1] = '_';
}

// Cuts a name to `max` bytes, keeping its extension.
std::string cutName(std::string_view name, size_t max) {
    if (name.size() <= max) return std::string(name);
    const size_t ext = extensionStart(name);
    const std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
    // A 200-byte name ending in ".dds" cut to 160 keeps at most 156 bytes of stem plus the 4 of
    // the extension. `max` must not be smaller than the extension, or the unsigned subtraction
    // wraps around.
    std::string out(cutAtCharacter(name.substr(0, name.size() - extension.size()), max - extension.size()));
    out += extension;
    // The cut can leave a dot or a blank at the end when there is no extension. Bytes are replaced
    // one for one, so the length stays within `max`.
    replaceTrailingDotsAndBlanks(out);
    return out;
}

}  // namespace

std::string safeFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += isUnsafeAscii(c) ? '_' : static_cast<char>(c);
            ++i;
            continue;
        }
        // A byte that starts no valid sequence is replaced alone and reading resumes at the next
        // byte, so one bad byte does not swallow the good text after it.
        const size_t n = utf8SequenceLength(name, i);
        if (n == 0) {
            out += '_';
            ++i;
        } else {
            out.append(name.data() + i, n);
            i += n;
        }
    }
    // This runs before the device test: "CON " has already become "CON_" by then and needs no
    // prefix.
    replaceTrailingDotsAndBlanks(out);
    if (isReservedDeviceName(out)) out.insert(0, "_");
    return cutName(out, kMaxSafeNameBytes);
}

std::string safeNameOr(std::string_view name, uint32_t number) {
    std::string safe = safeFileName(name);
    return safe.empty() ? std::to_string(number) : safe;
}

std::string numberedName(std::string_view name, unsigned n) {
    // Cutting first bounds the result: "~" and the up to ten digits of a 32-bit number add at most
    // 11 bytes. The views below point into `shorter`, which has to outlive them.
    const std::string shorter = cutName(name, kMaxSafeNameBytes);
    const size_t ext = extensionStart(shorter);
    const std::string_view s(shorter);
    const std::string_view stem = ext == std::string_view::npos ? s : s.substr(0, ext);
    const std::string_view extension = ext == std::string_view::npos ? std::string_view() : s.substr(ext);
    return std::string(stem) + "~" + std::to_string(n) + std::string(extension);
}

bool globMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    // The place after the latest '*' and the text position where its run currently ends. Going
    // back to the latest star is enough; earlier ones never need another try.
    size_t starP = std::string_view::npos, starT = 0;
    // One pattern element against text[t]; advances p past it. False when it does not match.
    const auto matchOne = [&](size_t& at, unsigned char c) {
        if (pattern[at] == '?') {
            ++at;
            return true;
        }
        if (pattern[at] == '[') {
            size_t k = at + 1;
            const bool negate = k < pattern.size() && (pattern[k] == '!' || pattern[k] == '^');
            if (negate) ++k;
            bool found = false;
            bool first = true;
            // A ']' in first place is a member of the set, not its end, so "[]a]" matches ']' or
            // 'a'.
            while (k < pattern.size() && (first || pattern[k] != ']')) {
                first = false;
                unsigned char lo = static_cast<unsigned char>(pattern[k]);
                if (lo == '\\' && k + 1 < pattern.size()) lo = static_cast<unsigned char>(pattern[++k]);
                unsigned char hi = lo;
                // A '-' just before the closing bracket forms no range: "[a-]" matches 'a' or '-'.
                if (k + 2 < pattern.size() && pattern[k + 1] == '-' && pattern[k + 2] != ']') {
                    hi = static_cast<unsigned char>(pattern[k + 2]);
                    k += 2;
                }
                if (c >= lo && c <= hi) found = true;
                ++k;
            }
            if (k >= pattern.size()) {  // no closing bracket: a literal '['
                ++at;
                return c == '[';
            }
            at = k + 1;
            return found != negate;
        }
        if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
        return static_cast<unsigned char>(pattern[at++]) == c;
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        // matchOne may move its position even when the byte does not match, so it works on a copy
        // and `p` changes only on success.
        size_t at = p;
        if (p < pattern.size() && matchOne(at, static_cast<unsigned char>(text[t]))) {
            p = at;
            ++t;
            continue;
        }
        // On a mismatch the latest star takes one more byte and the pattern resumes behind it. For
        // "*.dds" on "a.b.dds" the first dot matches but 'd' fails on 'b', so the star grows until
        // it holds "a.b".
        if (starP == std::string_view::npos) return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool NameClaims::isFree(const std::string& name, const std::string& owner) const {
    std::string folded;
    for (char c : name) folded += lower(c);
    const auto it = taken_.find(folded);
    return it == taken_.end() || (!owner.empty() && it->second == owner);
}

void NameClaims::claim(const std::string& name, const std::string& owner) {
    std::string folded;
    for (char c : name) folded += lower(c);
    // emplace leaves an existing entry alone, so the first owner of a name keeps it when it is
    // claimed again.
    taken_.emplace(folded, owner);
}

}  // namespace tavox
