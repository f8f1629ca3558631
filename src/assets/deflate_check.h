#pragma once
// A check of a raw deflate stream by zlib's rules, without inflating it.
//
// Fast inflaters accept some damaged streams that zlib refuses: a dynamic
// block whose Huffman codes are incomplete or over-subscribed, for one,
// decodes anyway when the data never uses a missing code. Since what an
// "#EMZ" file inflates to is defined by zlib's verdict (a refused stream
// makes the opening retry from the next offset), the fast path's success
// counts only when this walk agrees: it decodes every block header and
// every symbol as zlib does, and checks what zlib checks, but produces no
// output, so it costs a fraction of an inflation.

#include <cstdint>

#include "assets/input_stream.h"

namespace tavox {

struct DeflateCheck {
    bool valid = false;      // zlib would reach the end of the stream without an error
    uint64_t outputSize = 0; // the bytes it inflates to (when valid)
};

// Walks the raw deflate stream that starts at `start` of `in`.
DeflateCheck checkDeflateStream(InputStream& in, int64_t start);

}  // namespace tavox
