#pragma once
// The view of a compiled pixel shader. OpenGL cannot run Direct3D token
// code, so the view checks the token stream and shows what it is (version,
// size in tokens, well formed or not) as text over the background, and
// below that the stream's disassembly in a scrolling text panel.

#include <cstdint>
#include <string>
#include <vector>

#include "render/gl_device.h"
#include "assets/byte_order.h"
#include "formats/shader_tokens.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace tavox {

class ShaderView : public GLView, public ViewActionable {
public:
    // The description is shown in a label, child of `window` (the Viewer),
    // the disassembly in a read-only text panel under its lines.
    ShaderView(GLDevice* device, QWidget* window);
    ~ShaderView() override;

    // Reads the block's bytes and checks them. False (and no bytes) when
    // the tag is not "Shader", the block is empty or does not lie whole
    // inside the file.
    bool load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset, int64_t size);

    void create() override;
    void release() override;
    void render() override;
    void resize(int w, int h) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const ShaderStreamInfo& info() const { return info_; }
    // The description the view shows.
    std::string text() const;
    // The disassembly in the panel (disassembleShader of the bytes).
    const std::string& disassembly() const { return disassembly_; }
    QPlainTextEdit* panel() const { return panel_; }
    bool created() const { return created_; }

private:
    void placePanel();

    std::vector<uint8_t> bytes_;
    ShaderStreamInfo info_;
    bool created_ = false;
    std::string disassembly_;
    QLabel* label_;
    QPlainTextEdit* panel_;
};

}  // namespace tavox
