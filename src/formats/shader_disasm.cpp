/*
 * Turns a shader's token stream into an assembly listing, one line per instruction or comment.
 * run() checks the version token, then steps through the stream: it works out how many tokens
 * follow the current one, hands them to comment() or instruction(), and moves on. instruction()
 * has format() look the opcode up and spell its operands through a bounded cursor. Faults come in
 * two strengths: one that loses the step from token to token ends the listing with a "Stopped"
 * line, while one inside an instruction turns just that instruction into a comment with its raw
 * tokens. The version read first steers names, operand counts and lengths throughout.
 */
#include "formats/shader_disasm.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "formats/shader_ctab.h"
#include "formats/shader_isa.h"
#include "formats/shader_tokens.h"

namespace tavox {

namespace {

constexpr int kMaxDepth = 16;               // deeper blocks are shown at this indentation
constexpr size_t kPreviewLength = 60;       // characters of a comment's text shown
constexpr size_t kConstantNameLength = 128; // characters of a constant table's names shown

enum class Stage { Pixel, Vertex };

struct Version {
    Stage stage = Stage::Pixel;
    uint32_t major = 0;
    uint32_t minor = 0;
    // Models 2 and later give each instruction's length in its token.
    bool lengthsInTokens() const { return major >= 2; }
    bool pixel() const { return stage == Stage::Pixel; }
};

// How an instruction's operand tokens are laid out and named.
enum class Form : uint8_t {
    Plain,          // [destination] [sources...]
    Comparison,     // the name takes a comparison from the controls: if_gt, break_le, setp_eq
    TextureLoad,    // texld, texldp or texldb from the controls
    Declaration,    // dcl: a declaration token, then the destination
    FloatConstant,  // def: destination, four floats
    IntConstant,    // defi: destination, four integers
    BoolConstant,   // defb: destination, one boolean
};

// How many destination and source operands an opcode takes. Predicates and relative address tokens
// are not counted here, and neither are the raw tokens of the declaration and constant forms. A
// null name marks an opcode that means nothing.
struct OpInfo {
    const char* name = nullptr;
    uint8_t dests = 0;
    uint8_t sources = 0;
    Form form = Form::Plain;
};

// Instructions 0 to 48 and 64 to 96 that read the same in every version.
constexpr OpInfo kLowOps[] = {
    {"nop", 0, 0},    {"mov", 1, 1},    {"add", 1, 2},     {"sub", 1, 2},    {"mad", 1, 3},
    {"mul", 1, 2},    {"rcp", 1, 1},    {"rsq", 1, 1},     {"dp3", 1, 2},    {"dp4", 1, 2},
    {"min", 1, 2},    {"max", 1, 2},    {"slt", 1, 2},     {"sge", 1, 2},    {"exp", 1, 1},
    {"log", 1, 1},    {"lit", 1, 1},    {"dst", 1, 2},     {"lrp", 1, 3},    {"frc", 1, 1},
    {"m4x4", 1, 2},   {"m4x3", 1, 2},   {"m3x4", 1, 2},    {"m3x3", 1, 2},   {"m3x2", 1, 2},
    {"call", 0, 1},   {"callnz", 0, 2}, {"loop", 0, 2},    {"ret", 0, 0},    {"endloop", 0, 0},
    {"label", 0, 1},  {"dcl", 1, 0, Form::Declaration},    {"pow", 1, 2},    {"crs", 1, 2},
    {"sgn", 1, 3},    {"abs", 1, 1},    {"nrm", 1, 1},     {"sincos", 1, 1}, {"rep", 0, 1},
    {"endrep", 0, 0}, {"if", 0, 1},     {"if", 0, 2, Form::Comparison},      {"else", 0, 0},
    {"endif", 0, 0},  {"break", 0, 0},  {"break", 0, 2, Form::Comparison},   {"mova", 1, 1},
    {"defb", 1, 0, Form::BoolConstant}, {"defi", 1, 0, Form::IntConstant},
};

constexpr auto kFirstTextureOp = static_cast<uint32_t>(ShaderOp::TexCoord);
// An entry's place is its opcode less kFirstTextureOp, so the null entry at place 11 has to stay:
// without it every later name would move down by one.
constexpr OpInfo kTextureOps[] = {
    {"texcoord", 1, 0},     {"texkill", 1, 0},      {"tex", 1, 0},          {"texbem", 1, 1},
    {"texbeml", 1, 1},      {"texreg2ar", 1, 1},    {"texreg2gb", 1, 1},    {"texm3x2pad", 1, 1},
    {"texm3x2tex", 1, 1},   {"texm3x3pad", 1, 1},   {"texm3x3tex", 1, 1},   {nullptr, 0, 0},
    {"texm3x3spec", 1, 2},  {"texm3x3vspec", 1, 1}, {"expp", 1, 1},         {"logp", 1, 1},
    {"cnd", 1, 3},          {"def", 1, 0, Form::FloatConstant},             {"texreg2rgb", 1, 1},
    {"texdp3tex", 1, 1},    {"texm3x2depth", 1, 1}, {"texdp3", 1, 1},       {"texm3x3", 1, 1},
    {"texdepth", 1, 0},     {"cmp", 1, 3},          {"bem", 1, 2},          {"dp2add", 1, 3},
    {"dsx", 1, 1},          {"dsy", 1, 1},          {"texldd", 1, 4},       {"setp", 1, 2, Form::Comparison},
    {"texldl", 1, 2},       {"breakp", 0, 1},
};

// The instruction's name and operands in this version; false for opcodes
// that name nothing.
bool lookup(uint32_t opcode, const Version& v, OpInfo& info) {
    // Opcodes between the two tables fall through to the last branch and are refused. A refused
    // lookup may still have written to `info`, so callers use it only after true.
    if (opcode < std::size(kLowOps)) {
        info = kLowOps[opcode];
    } else if (opcode >= kFirstTextureOp && opcode - kFirstTextureOp < std::size(kTextureOps)) {
        info = kTextureOps[opcode - kFirstTextureOp];
    } else if (opcode == static_cast<uint32_t>(ShaderOp::Phase)) {
        info = {"phase", 0, 0};
    } else {
        return false;
    }
    if (!info.name) return false;
    // True from pixel shader 1.4 upward. There the texture instructions name their coordinates as
    // a source: opcode TexCoord reads "texcoord" with no source in 1.3 and "texcrd" with one in
    // 1.4.
    const bool ps14 = v.pixel() && (v.major > 1 || v.minor >= 4);
    switch (static_cast<ShaderOp>(opcode)) {
        case ShaderOp::SinCos:
            if (v.major < 3) info.sources = 3;  // models 2 and before name two constants
            break;
        case ShaderOp::Sgn:
            if (v.major >= 3) info.sources = 1;  // two scratch registers before model 3
            break;
        case ShaderOp::TexCoord:
            if (ps14) info = {"texcrd", 1, 1};
            break;
        case ShaderOp::Tex:
            if (v.major >= 2) info = {"texld", 1, 2, Form::TextureLoad};
            else if (ps14) info = {"texld", 1, 1};
            break;
        default: break;
    }
    return true;
}

// The indentation change an instruction makes: blocks open and close.
enum class Block { None, Open, Close, Middle };

// Sorts opcodes by their effect on indentation. An else is both an end and a beginning, so it gets
// a kind of its own; subroutine calls, labels and breaks leave the depth alone.
Block blockOf(uint32_t opcode) {
    switch (static_cast<ShaderOp>(opcode)) {
        case ShaderOp::If:
        case ShaderOp::IfC:
        case ShaderOp::Loop:
        case ShaderOp::Rep: return Block::Open;
        case ShaderOp::EndIf:
        case ShaderOp::EndLoop:
        case ShaderOp::EndRep: return Block::Close;
        case ShaderOp::Else: return Block::Middle;
        default: return Block::None;
    }
}

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Registers that hold one value: no swizzle or write mask is written.
bool scalarRegister(ShaderRegister type, uint32_t number) {
    // The number matters for the two mixed types: register 0 of RastOut and of Misc, oPos and
    // vPos, are vectors and keep their mask or swizzle.
    switch (type) {
        case ShaderRegister::DepthOut:
        case ShaderRegister::ConstBool:
        case ShaderRegister::Loop: return true;
        case ShaderRegister::RastOut: return number == 1 || number == 2;  // oFog, oPts
        case ShaderRegister::Misc: return number == 1;                      // vFace
        default: return false;
    }
}

// The register's name, or empty when no register of this version has it.
std::string registerName(ShaderRegister type, uint32_t n, const Version& v) {
    // An empty result is how callers learn that a token names no register; they turn it into a
    // problem. Some types stand for different registers by stage or model: Address is "t" in pixel
    // shaders and "a" in vertex shaders, Output is "o" from model 3 on and "oT" before.
    const std::string num = std::to_string(n);
    switch (type) {
        case ShaderRegister::Temp: return "r" + num;
        case ShaderRegister::Input: return "v" + num;
        case ShaderRegister::Const: return "c" + num;
        // The constant types continue one numbering in steps of 2048, so number 5 of Const2 is
        // written c2053.
        case ShaderRegister::Const2: return "c" + std::to_string(n + 2048);
        case ShaderRegister::Const3: return "c" + std::to_string(n + 4096);
        case ShaderRegister::Const4: return "c" + std::to_string(n + 6144);
        case ShaderRegister::Address: return (v.pixel() ? "t" : "a") + num;
        case ShaderRegister::RastOut:
            if (n == 0) return "oPos";
            if (n == 1) return "oFog";
            if (n == 2) return "oPts";
            return {};
        case ShaderRegister::AttrOut: return "oD" + num;
        case ShaderRegister::Output: return (v.major >= 3 ? "o" : "oT") + num;
        case ShaderRegister::ConstInt: return "i" + num;
        case ShaderRegister::ColorOut: return "oC" + num;
        case ShaderRegister::DepthOut: return n == 0 ? "oDepth" : std::string();
        case ShaderRegister::Sampler: return "s" + num;
        case ShaderRegister::ConstBool: return "b" + num;
        case ShaderRegister::Loop: return n == 0 ? "aL" : std::string();
        case ShaderRegister::TempFloat16: return {};
        case ShaderRegister::Misc:
            if (n == 0) return "vPos";
            if (n == 1) return "vFace";
            return {};
        case ShaderRegister::Label: return "l" + num;
        case ShaderRegister::Predicate: return "p" + num;
    }
    // Reached when the token's type bits match no enumerator, since the switch has no default.
    return {};
}

// ".xyz" for a swizzle (a repeated last component is written once, as the
// assembler repeats it); empty for .xyzw.
std::string swizzleText(uint32_t swizzle) {
    // Two bits select each component, the lowest pair being the first. 0xA4 unpacks to x, y, z, z
    // and is written ".xyz"; 0x55 is y four times and shrinks to ".y".
    if (swizzle == kNoSwizzle) return {};
    char c[5] = {'.'};
    for (int i = 0; i < 4; ++i) c[i + 1] = "xyzw"[swizzle >> (2 * i) & 3];
    size_t n = 5;
    while (n > 2 && c[n - 1] == c[n - 2]) --n;
    // The array has no terminating NUL, so the length is given; stopping at n = 2 above leaves the
    // dot and one letter at least.
    return std::string(c, n);
}

// Bit 0 stands for x and bit 3 for w, so 5 gives ".xz". A mask of 0 would give a lone dot;
// destination() refuses it beforehand.
std::string maskText(uint32_t mask) {
    if (mask == kFullMask) return {};
    std::string s = ".";
    for (int i = 0; i < 4; ++i)
        if (mask >> i & 1) s += "xyzw"[i];
    return s;
}

// Reinterprets the token's bits as a float, through memcpy because a pointer cast would break the
// aliasing rules. to_chars picks the shortest text that reads back the same, so 0x3F000000 becomes
// "0.5", and 32 characters are ample for that.
std::string floatText(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

// By usage code.
constexpr const char* kUsages[] = {"position", "blendweight", "blendindices", "normal",    "psize",
                                   "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                   "color",    "fog",         "depth",        "sample"};
// Ties the table's length to the usage codes: declaration() indexes it by code after checking
// against its size, so a new code needs a new name here.
static_assert(std::size(kUsages) == kUsageSample + 1);

// By comparison code.
constexpr const char* kComparisons[] = {nullptr, "_gt", "_eq", "_ge", "_lt", "_ne", "_le"};
// Entry 0 is null because the code 0 stands for no comparison; format() must refuse it before
// adding the text to a name.
static_assert(std::size(kComparisons) == static_cast<uint32_t>(ShaderComparison::Le) + 1);

// A parameter token and, when it is addressed relatively, the register
// that gives the offset.
struct Param {
    uint32_t token = 0;
    bool relative = false;
    uint32_t relativeToken = 0;  // models 2 and later; before, the offset is a0.x
};

// Formats the instructions of one stream.
class Disassembler {
public:
    // A null pointer counts as an empty stream, and bytes after the last whole token are ignored:
    // 10 bytes make 2 tokens. tokens_ is computed from size_, so size_ must stay declared before
    // it. The bytes are not copied and must outlive the object.
    Disassembler(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0), tokens_(size_ / 4) {}

    // Moves the text out on every return, so an object serves for one run. Whatever was listed
    // before a fault is kept, with the stop line after it.
    std::string run() {
        if (tokens_ == 0) {
            stop("shorter than one token");
            return std::move(out_);
        }
        const uint32_t v = at(0);
        if (versionKind(v) != kPixelShaderKind && versionKind(v) != kVertexShaderKind) {
            stop("unknown version token " + hex32(v));
            return std::move(out_);
        }
        version_.stage = versionKind(v) == kPixelShaderKind ? Stage::Pixel : Stage::Vertex;
        version_.major = versionMajor(v);
        version_.minor = versionMinor(v);
        std::string minor = std::to_string(version_.minor);
        // Minor version 1 is written "x" from model 2 on: 2.1 becomes ps_2_x, while 1.1 stays
        // ps_1_1.
        if (version_.minor == kSoftwareMinor) minor = "sw";
        else if (version_.major >= 2 && version_.minor == 1) minor = "x";
        line((version_.pixel() ? "ps_" : "vs_") + std::to_string(version_.major) + "_" + minor);

        size_t i = 1;
        while (i < tokens_) {
            // The order of these tests matters. The end token and comments are recognised first,
            // since a comment carries its length in its own way and the version rules for
            // instruction lengths do not apply to it.
            const uint32_t token = at(i);
            if (token == kEndToken) return std::move(out_);
            size_t length;
            if (isComment(token)) {
                length = commentLength(token);
            } else if (token & kParameterBit) {
                // Operand tokens have their top bit set. Meeting one where an instruction should
                // begin means the step through the stream is lost, so nothing after it could be
                // read reliably.
                stop("token " + std::to_string(i) + " (" + hex32(token) + ") is not an instruction");
                return std::move(out_);
            } else if (version_.lengthsInTokens()) {
                length = lengthOf(token);
            } else {
                length = modelOneLength(i);
            }
            // Since i < tokens_, the subtraction cannot wrap. With 10 tokens and i = 7, two tokens
            // are left and a length of 3 stops the listing. comment() and instruction() rely on
            // this check and read their range without testing it again.
            if (length > tokens_ - i - 1) {
                stop("the instruction at token " + std::to_string(i) + " runs past the end of the block");
                return std::move(out_);
            }
            if (isComment(token)) comment(i + 1, length);
            else instruction(i, length);
            // Moves by at least one token even for a length of 0, so the loop comes to an end on
            // any input.
            i += 1 + length;
        }
        stop("no end token (0x0000FFFF) inside the block");
        return std::move(out_);
    }

private:
    // Reads bytes one at a time, so the data needs no alignment and the machine's byte order plays
    // no part. There is no bounds check: i must be below tokens_.
    uint32_t at(size_t i) const {
        const uint8_t* p = data_ + 4 * i;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }

    // Indents by two spaces per open block, which kMaxDepth limits to 32. stop() writes past this,
    // so its line starts at the margin.
    void line(std::string_view text) {
        out_.append(static_cast<size_t>(2 * depth_), ' ');
        out_ += text;
        out_ += '\n';
    }
    // The last line where the stream cannot be followed; `why` in the words
    // of checkPixelShader.
    void stop(const std::string& why) { out_ += "// Stopped: " + why + "\n"; }

    // The operand tokens of a model 1 instruction, whose token does not
    // count them: from its form, or up to the next token that is not a
    // parameter when the opcode is unknown.
    size_t modelOneLength(size_t i) const {
        // The result may reach past the end of the stream; run() checks it afterwards. Relative
        // addressing does not change the count, because in model 1 the offset register has no
        // token of its own.
        const uint32_t opcode = opcodeOf(at(i));
        OpInfo info;
        if (lookup(opcode, version_, info)) {
            switch (info.form) {
                // The declaration token and the destination. Below, a float or integer constant
                // takes a destination and four values, 5 tokens, and a boolean one a destination
                // and a single value.
                case Form::Declaration: return 2;
                case Form::FloatConstant:
                case Form::IntConstant: return 5;
                case Form::BoolConstant: return 2;
                // For example mad, with one destination and three sources, is followed by 4
                // tokens.
                default: return size_t{info.dests} + info.sources;
            }
        }
        // Skipping every token with the top bit set lands on the next instruction, so one unknown
        // opcode does not end the listing.
        size_t n = 0;
        while (i + 1 + n < tokens_ && (at(i + 1 + n) & kParameterBit)) ++n;
        return n;
    }

    // --- Comments ---------------------------------------------------------

    // Lines are built in one buffer that keeps its room, so that a stream
    // of many small comments or faults allocates little beyond the text.
    void comment(size_t start, size_t count) {
        const uint8_t* bytes = data_ + 4 * start;
        const size_t size = 4 * count;
        // The count is tested first because an empty comment has no token to look at: `start` may
        // then already be the next instruction.
        if (count >= 1 && at(start) == kConstantTableCode) {
            // Offsets in the table count from after the code, hence the 4 bytes skipped. The
            // table's views point into data_, which stays alive throughout.
            constantTable(readConstantTable(bytes + 4, size - 4));
            return;
        }
        scratch_ = "// Comment, ";
        appendNumber(count);
        scratch_ += count == 1 ? " token" : " tokens";
        // The preview ends at the first byte that is not printable ASCII, such as the NUL that
        // ends a string, or at kPreviewLength.
        size_t shown = 0;
        while (shown < size && shown < kPreviewLength && bytes[shown] >= 0x20 && bytes[shown] < 0x7F) ++shown;
        if (shown) {
            scratch_ += ": \"";
            scratch_.append(reinterpret_cast<const char*>(bytes), shown);
            // Adds dots when the length limit cut the text, which shows in the next byte still
            // being printable; text that ended by itself gets none.
            if (shown < size && bytes[shown] >= 0x20 && bytes[shown] < 0x7F) scratch_ += "...";
            scratch_ += '"';
        }
        line(scratch_);
    }

    // 24 characters hold the largest 64-bit number, which has 20 digits.
    void appendNumber(size_t n) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        scratch_.append(buf, r.ptr);
    }

    // The text with anything but printable ASCII as '?', cut after a
    // bounded length: one line per name, however long the name.
    void appendPrintable(std::string_view s) {
        const size_t n = s.size() < kConstantNameLength ? s.size() : kConstantNameLength;
        for (size_t k = 0; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[k]);
            scratch_ += c >= 0x20 && c < 0x7F ? s[k] : '?';
        }
        if (n < s.size()) scratch_ += "...";
    }

    // Fills with spaces until the text from position `from` is `width` long. Longer text is left
    // whole, so a long name pushes the columns after it to the right.
    void pad(size_t from, size_t width) {
        if (scratch_.size() < from + width) scratch_.append(from + width - scratch_.size(), ' ');
    }

    // Writes a heading, then a line for each constant: type and name, first register, number of
    // registers. The lines go through line(), so a table inside an open block is indented with it.
    void constantTable(const ShaderConstantTable& table) {
        scratch_ = "// Constant table, creator \"";
        appendPrintable(table.creator);
        scratch_ += "\", target \"";
        appendPrintable(table.target);
        scratch_ += "\":";
        line(scratch_);
        for (const ShaderConstant& c : table.constants) {
            scratch_ = "//   ";
            scratch_ += constantTypeName(c);
            scratch_ += ' ';
            appendPrintable(c.name);
            // Both 0 and 1 mean a single value, so brackets appear from 2 elements on.
            if (c.elements > 1) {
                scratch_ += '[';
                appendNumber(c.elements);
                scratch_ += ']';
            }
            scratch_ += ';';
            // 5 is the length of the opening "//   ". The declaration gets 32 characters after it,
            // so registers line up at column 37 plus a space unless a declaration is longer.
            pad(5, 32);
            scratch_ += ' ';
            const size_t reg = scratch_.size();
            scratch_ += constantRegisterName(c);
            pad(reg, 6);
            scratch_ += ' ';
            appendNumber(c.registerCount);
            line(scratch_);
        }
        // Comes after the constants because a damaged table still yields the records that could be
        // read.
        if (!table.problem.empty()) line("//   (damaged: " + table.problem + ")");
    }

    // --- Instructions -----------------------------------------------------

    // Formats the instruction at token `start` with its `length` operand
    // tokens; an instruction the syntax cannot express becomes a comment
    // with its tokens.
    void instruction(size_t start, size_t length) {
        const uint32_t opcode = opcodeOf(at(start));
        std::string problem;
        // The whole text is formatted before anything is written, so an instruction that fails
        // halfway leaves no partial line. `problem` tells success from failure, not the text.
        const std::string text = format(start, length, problem);
        if (!problem.empty()) {
            scratch_ = "// token ";
            appendNumber(start);
            scratch_ += ": ";
            scratch_ += problem;
            scratch_ += ':';
            // Runs to `length` inclusive: token 0 is the instruction itself, followed by its
            // operands.
            for (size_t k = 0; k <= length; ++k) {
                char buf[16];
                std::snprintf(buf, sizeof buf, " 0x%08X", at(start + k));
                scratch_ += buf;
            }
            line(scratch_);
            // Leaves before the depth is touched, so an instruction shown as a comment neither
            // opens nor closes a block.
            return;
        }
        const Block block = blockOf(opcode);
        // Closing happens before the line is written and opening after it, so an else does both:
        // inside one if, the depth goes from 1 to 0, "else" is written level with its if, and the
        // depth returns to 1. The test for 0 keeps a stray endif from making the depth negative.
        if ((block == Block::Close || block == Block::Middle) && depth_ > 0) --depth_;
        line(text);
        if ((block == Block::Open || block == Block::Middle) && depth_ < kMaxDepth) ++depth_;
    }

    // Reads the operand tokens of one instruction in order.
    class Operands {
    public:
        // A cursor over the tokens from `first` up to but not including `end`. It refers to the
        // Disassembler for the bytes and the version, so it must not outlive it.
        Operands(const Disassembler& d, size_t first, size_t end) : d_(d), next_(first), end_(end) {}
        // Takes the next token whatever its bits are. Declaration tokens and constant values come
        // this way, since any bit pattern may be a valid value.
        bool raw(uint32_t& token) {
            if (next_ >= end_) return false;
            token = d_.at(next_++);
            return true;
        }
        // Takes a register operand, which is one token or two. The top bit is checked because its
        // absence shows that the token is not an operand.
        bool param(Param& p, std::string& problem) {
            if (!raw(p.token)) {
                problem = "fewer operand tokens than the instruction takes";
                return false;
            }
            if (!(p.token & kParameterBit)) {
                problem = "an operand token without its top bit";
                return false;
            }
            p.relative = p.token & kRelativeBit;
            // From model 2 on, the token naming the offset register comes right after its
            // parameter, so it has to be taken here, before the next operand is read. In model 1
            // there is none and relativeToken stays 0.
            if (p.relative && d_.version_.lengthsInTokens() && !raw(p.relativeToken)) {
                problem = "the relative address's token is missing";
                return false;
            }
            return true;
        }
        bool done() const { return next_ == end_; }
        size_t left() const { return end_ - next_; }

    private:
        const Disassembler& d_;
        size_t next_;
        size_t end_;
    };

    // Spells one instruction without writing it. On failure `problem` is set and the text is
    // empty; on success every operand token has been used.
    std::string format(size_t start, size_t length, std::string& problem) const {
        const uint32_t token = at(start);
        const uint32_t opcode = opcodeOf(token);
        // The meaning of these bits depends on the form: a comparison code for some instructions,
        // the kind of texture load for others. The remaining forms do not look at them.
        const uint32_t controls = controlsOf(token);
        OpInfo info;
        if (!lookup(opcode, version_, info)) {
            problem = "unknown instruction " + std::to_string(opcode);
            return {};
        }
        Operands operands(*this, start + 1, start + 1 + length);
        std::string name = info.name;
        if (info.form == Form::Comparison) {
            // Refuses 0, whose table entry is null, and codes from 7 up, which lie outside the
            // table.
            if (controls == 0 || controls >= std::size(kComparisons)) {
                problem = name + " with unknown comparison " + std::to_string(controls);
                return {};
            }
            name += kComparisons[controls];
        } else if (info.form == Form::TextureLoad) {
            if (controls > kTexldBias) {
                problem = "texld with unknown controls " + std::to_string(controls);
                return {};
            }
            // The name is replaced, not extended, since the kind of load is part of the mnemonic
            // itself.
            name = controls == kTexldProject ? "texldp" : controls == kTexldBias ? "texldb" : "texld";
        }

        std::string text;
        switch (info.form) {
            case Form::Declaration: text = declaration(operands, problem); break;
            case Form::FloatConstant:
            case Form::IntConstant:
            case Form::BoolConstant: text = constant(info, operands, problem); break;
            default: text = plain(name, info, token, operands, problem); break;
        }
        if (!problem.empty()) return {};
        // Leftover tokens mean that the length and the operand count disagree. The instruction is
        // then shown raw, as the text would hide part of it.
        if (!operands.done()) {
            problem = name + " with more operand tokens than it takes";
            return {};
        }
        return text;
    }

    // Tokens come as destination, predicate, sources, but the text runs predicate, name with
    // suffixes, destination, sources. The destination is therefore read into strings first and put
    // together later, giving for example "(p0) add_sat r0, r1, r2".
    std::string plain(const std::string& name, const OpInfo& info, uint32_t token, Operands& operands,
                      std::string& problem) const {
        std::string modifiers, dest, predicate;
        if (info.dests) {
            Param p;
            if (!operands.param(p, problem)) return {};
            dest = destination(p, problem, &modifiers);
            if (!problem.empty()) return {};
        }
        // The predicate register takes a token of its own between destination and sources. Missing
        // it would make it pass for the first source and shift all the others.
        if (version_.lengthsInTokens() && (token & kPredicatedBit)) {
            Param p;
            if (!operands.param(p, problem)) return {};
            predicate = "(" + source(p, problem) + ") ";
            if (!problem.empty()) return {};
        }
        std::string text = predicate;
        // The plus sign marks an instruction paired with the one before it, a notation of the
        // model 1 pixel shaders.
        if (!version_.lengthsInTokens() && version_.pixel() && (token & kCoissueBit)) text += "+";
        text += name + modifiers;
        bool first = true;
        auto operand = [&](const std::string& s) {
            text += first ? " " : ", ";
            text += s;
            first = false;
        };
        if (info.dests) operand(dest);
        // sincos and sgn name scratch registers in some versions and not in
        // others; models 2 and later tell by the instruction's length.
        int sources = info.sources;
        // lookup() chose the source count by version, and the tokens left over correct it: a
        // sincos in model 2 expects 3 sources, but with one token left it is read with 1. With
        // another number left the version's count stands, and a mismatch is reported as too few or
        // too many tokens.
        const auto op = static_cast<ShaderOp>(opcodeOf(token));
        if (version_.lengthsInTokens() && (op == ShaderOp::SinCos || op == ShaderOp::Sgn) && operands.left() == 3)
            sources = 3;
        else if (version_.lengthsInTokens() && (op == ShaderOp::SinCos || op == ShaderOp::Sgn) && operands.left() == 1)
            sources = 1;
        for (int k = 0; k < sources; ++k) {
            Param p;
            if (!operands.param(p, problem)) return {};
            const std::string s = source(p, problem);
            if (!problem.empty()) return {};
            operand(s);
        }
        return text;
    }

    // The declaration token comes before the register, yet its meaning depends on the register's
    // type: a texture type for a sampler, a usage and index for most inputs and outputs. Both are
    // read before either is interpreted.
    std::string declaration(Operands& operands, std::string& problem) const {
        uint32_t decl;
        Param p;
        if (!operands.raw(decl)) {
            problem = "dcl without its declaration token";
            return {};
        }
        if (!operands.param(p, problem)) return {};
        std::string modifiers;
        const std::string dest = destination(p, problem, &modifiers);
        if (!problem.empty()) return {};
        const ShaderRegister type = registerTypeOf(p.token);
        std::string text = "dcl";
        if (type == ShaderRegister::Sampler) {
            switch (textureTypeOf(decl)) {
                case kTexture2D: text += "_2d"; break;
                case kTextureCube: text += "_cube"; break;
                case kTextureVolume: text += "_volume"; break;
                default: problem = "a sampler of unknown texture type " + std::to_string(textureTypeOf(decl)); return {};
            }
        } else if (type != ShaderRegister::Misc && !(version_.pixel() && version_.major < 3)) {
            // Pixel shaders before 3.0 declare their inputs without a usage.
            const uint32_t usage = usageOf(decl);
            // An index of 0 is left out below: texcoord with index 0 is written dcl_texcoord, with
            // index 1 dcl_texcoord1.
            const uint32_t index = usageIndexOf(decl);
            // Guards the table lookup that follows, as the usage comes straight from the token's
            // bits.
            if (usage >= std::size(kUsages)) {
                problem = "unknown usage " + std::to_string(usage);
                return {};
            }
            text += "_";
            text += kUsages[usage];
            if (index) text += std::to_string(index);
        }
        // Suffixes belong to the instruction, so they follow the usage and not the register:
        // "dcl_texcoord1_pp v0.xy".
        return text + modifiers + " " + dest;
    }

    // Formats def, defi and defb. The null passed for the modifiers makes destination() refuse a
    // token that carries any.
    std::string constant(const OpInfo& info, Operands& operands, std::string& problem) const {
        Param p;
        if (!operands.param(p, problem)) return {};
        const std::string dest = destination(p, problem, nullptr);
        if (!problem.empty()) return {};
        std::string text = std::string(info.name) + " " + dest;
        const int values = info.form == Form::BoolConstant ? 1 : 4;
        for (int k = 0; k < values; ++k) {
            uint32_t v;
            // Values are read raw: a negative number has its top bit set and a positive one does
            // not, so the check for operand tokens would make no sense here.
            if (!operands.raw(v)) {
                problem = std::string(info.name) + " with fewer values than it takes";
                return {};
            }
            text += ", ";
            if (info.form == Form::FloatConstant) text += floatText(v);
            else if (info.form == Form::IntConstant) text += std::to_string(static_cast<int32_t>(v));
            else text += v ? "true" : "false";
        }
        return text;
    }

    // "r0.xy" and, into `modifiers`, the instruction's suffixes ("_sat",
    // "_pp", ...). Constants take no modifiers (`modifiers` null).
    std::string destination(const Param& p, std::string& problem, std::string* modifiers) const {
        const ShaderRegister type = registerTypeOf(p.token);
        const uint32_t n = registerNumberOf(p.token);
        std::string name = registerName(type, n, version_);
        if (name.empty()) {
            problem = "unknown destination register " + hex32(p.token);
            return {};
        }
        const uint32_t mods = destModifiersOf(p.token);
        const uint32_t shift = resultShiftOf(p.token);
        if (modifiers) {
            // By result shift.
            static const char* const kShifts[] = {"",    "_x2", "_x4", "_x8", nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, "_d8", "_d4", "_d2"};
            static_assert(kShiftX2 == 1 && kShiftX4 == 2 && kShiftX8 == 3 && kShiftD8 == 13 && kShiftD4 == 14 &&
                          kShiftD2 == 15);
            // Shifts 4 to 12 have no name and a null entry, which must be refused before it is
            // assigned to the string. Modifier bits other than the three known ones are refused
            // too, so that no part of the token is silently lost.
            if (!kShifts[shift] || (mods & ~(kSaturate | kPartialPrecision | kCentroid))) {
                problem = "unknown destination modifier " + hex32(p.token);
                return {};
            }
            *modifiers = kShifts[shift];
            // The suffixes have a fixed order, shift first: a shift of 1 with saturation gives
            // "_x2_sat".
            if (mods & kSaturate) *modifiers += "_sat";
            if (mods & kPartialPrecision) *modifiers += "_pp";
            if (mods & kCentroid) *modifiers += "_centroid";
        } else if (mods || shift) {
            problem = "a constant with a destination modifier";
            return {};
        }
        if (p.relative) {
            const std::string rel = relative(p, problem);
            if (!problem.empty()) return {};
            name += rel;
        }
        const uint32_t mask = writeMaskOf(p.token);
        // An empty mask would write nothing and has no spelling. This is tested for scalar
        // registers as well, although their mask is not shown.
        if (mask == 0) {
            problem = "a destination without a write mask";
            return {};
        }
        if (!scalarRegister(type, n)) name += maskText(mask);
        return name;
    }

    // Builds the operand as prefix, register, suffix, relative address and swizzle, in that order,
    // such as "-r1_bx2.x". plain() also uses it for the predicate, where Not gives "!p0".
    std::string source(const Param& p, std::string& problem) const {
        const ShaderRegister type = registerTypeOf(p.token);
        const uint32_t n = registerNumberOf(p.token);
        const std::string name = registerName(type, n, version_);
        if (name.empty()) {
            problem = "unknown source register " + hex32(p.token);
            return {};
        }
        const char* prefix = "";
        const char* suffix = "";
        // A modifier is spelled before the register, after it, or both. The code comes from the
        // token's bits and may match no enumerator, which the default case reports.
        switch (static_cast<SourceModifier>(sourceModifierOf(p.token))) {
            case SourceModifier::None: break;
            case SourceModifier::Negate: prefix = "-"; break;
            case SourceModifier::Bias: suffix = "_bias"; break;
            case SourceModifier::BiasNegate: prefix = "-"; suffix = "_bias"; break;
            case SourceModifier::Sign: suffix = "_bx2"; break;
            case SourceModifier::SignNegate: prefix = "-"; suffix = "_bx2"; break;
            case SourceModifier::Complement: prefix = "1 - "; break;
            case SourceModifier::X2: suffix = "_x2"; break;
            case SourceModifier::X2Negate: prefix = "-"; suffix = "_x2"; break;
            case SourceModifier::DivideZ: suffix = "_dz"; break;
            case SourceModifier::DivideW: suffix = "_dw"; break;
            case SourceModifier::Abs: suffix = "_abs"; break;
            case SourceModifier::AbsNegate: prefix = "-"; suffix = "_abs"; break;
            case SourceModifier::Not: prefix = "!"; break;
            default: problem = "unknown source modifier " + hex32(p.token); return {};
        }
        std::string text = prefix + name + suffix;
        if (p.relative) {
            const std::string rel = relative(p, problem);
            if (!problem.empty()) return {};
            text += rel;
        }
        if (!scalarRegister(type, n)) text += swizzleText(swizzleOf(p.token));
        return text;
    }

    // "[aL]", "[a0.x]".
    std::string relative(const Param& p, std::string& problem) const {
        // Model 1 has a single address register, so its name is fixed and relativeToken, which was
        // not read, is not consulted.
        if (!version_.lengthsInTokens()) return "[a0.x]";
        const ShaderRegister type = registerTypeOf(p.relativeToken);
        const std::string name = registerName(type, registerNumberOf(p.relativeToken), version_);
        // The offset's token must be a register token too; a clear top bit means that something
        // else stood in its place.
        if (name.empty() || !(p.relativeToken & kParameterBit)) {
            problem = "unknown relative address " + hex32(p.relativeToken);
            return {};
        }
        // The loop counter holds one value, so it takes no component. Other registers are followed
        // by one letter: component 3 of a0 gives "[a0.w]".
        if (type == ShaderRegister::Loop) return "[" + name + "]";
        return "[" + name + "." + "xyzw"[addressComponentOf(p.relativeToken)] + "]";
    }

    const uint8_t* data_;
    size_t size_;
    size_t tokens_;
    // Set by run() before the first instruction; lookup, register names and operand reading all
    // depend on it.
    Version version_;
    // Open blocks, kept between 0 and kMaxDepth by instruction().
    int depth_ = 0;
    std::string out_;
    std::string scratch_;  // the line being built
};

}  // namespace

std::string disassembleShader(const uint8_t* data, size_t size) { return Disassembler(data, size).run(); }

// Puts the description of the check's result before the listing. The two read the bytes
// independently, so the listing is produced whatever the check finds.
std::string shaderListing(const uint8_t* data, size_t size) {
    return describeShader(checkPixelShader(data, size), size) + "\n" + disassembleShader(data, size);
}

}  // namespace tavox
