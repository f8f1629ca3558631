#pragma once
// Inflating the raw deflate stream of an "#EMZ" file.
//
// The stream starts at offset 16, or as late as 129: an attempt that fails
// is retried one byte further on. What a file inflates to is what zlib's
// raw inflation gives for the first start offset it accepts. The fast
// engine (ISA-L) gives the same bytes in a fraction of the time: its result
// counts only where a walk of the stream by zlib's rules agrees that zlib
// accepts it too, and zlib itself redoes any attempt where they disagree.
// Memory is fixed: the stream goes through buffers of a few MiB at most.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "assets/input_stream.h"

namespace tavox {

using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// Where inflated bytes go. One write at a time, possibly from another thread.
class InflateSink {
public:
    virtual ~InflateSink() = default;
    virtual bool write(const uint8_t* data, size_t n) = 0;
    // Forgets what was written so far: an attempt failed and the next start
    // offset is tried. Called only when something was written.
    virtual bool restart() = 0;
};

// The compressed bytes: a file, or memory that outlives the inflation. They
// are opened twice (the check reads beside the inflater).
struct EmzSource {
    std::string path;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool open(InputStream& in) const;
};

enum class InflateOutcome {
    Done,         // the sink holds the inflated file
    NoStream,     // no start offset from 16 to 129 begins a stream zlib accepts
    WriteFailed,  // the sink refused bytes: no later offset is tried
};

enum class InflateEngine {
    Fast,     // ISA-L, with zlib where it refuses or the first header is one zlib refuses
    Checked,  // ISA-L, its success held against a walk of the whole stream by zlib's rules
    Zlib,     // zlib alone
};

InflateOutcome inflateEmzStream(const EmzSource& source, InflateSink& sink, const ProgressFn& progress = {},
                                InflateEngine engine = InflateEngine::Fast);

}  // namespace tavox
