#pragma once
// A view whose picture changes by itself, such as an animation playing:
// while it plays, the Viewer keeps drawing frames without waiting for input.

namespace tavox {

class PlayingView {
public:
    virtual ~PlayingView() = default;
    virtual bool isPlaying() const = 0;
};

}  // namespace tavox
