#pragma once
// Checks of a raw deflate stream by zlib's rules, without inflating it.
//
// ISA-L accepts some damaged streams that zlib refuses: a dynamic block
// whose Huffman codes are incomplete or over-subscribed decodes anyway when
// the data never uses a missing code. Since what an "#EMZ" file inflates to
// is defined by zlib's verdict (a refused stream makes the opening retry
// from the next offset), the inflater holds ISA-L's success against these.
// The whole walk decodes every block header and every symbol as zlib does
// and checks what zlib checks, producing no output; it costs about what
// zlib's own inflation costs. The first block's header alone costs nothing.

#include <cstdint>

#include "assets/input_stream.h"

namespace tavox {

struct DeflateCheck {
    bool valid = false;      // zlib would reach the end of the stream without an error
    uint64_t outputSize = 0; // the bytes it inflates to (when valid)
};

// True when the header of the stream's first block (at `start`, the one
// place where a block is known to begin without decoding) is one zlib accepts.
bool checkFirstBlockHeader(InputStream& in, int64_t start);

// Walks the raw deflate stream that starts at `start` of `in`.
DeflateCheck checkDeflateStream(InputStream& in, int64_t start);

}  // namespace tavox
