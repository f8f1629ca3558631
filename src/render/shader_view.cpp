#include "render/shader_view.h"

#include <QLabel>

#include "assets/block_kind.h"
#include "formats/block_bytes.h"
#include "render/text.h"

namespace tavox {

ShaderView::ShaderView(GLDevice* device, QWidget* window) : GLView(device), label_(new QLabel(window)) {
    info_ = checkPixelShader(nullptr, 0);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setMargin(12);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    label_->setText(textFromBytes(text()));
    label_->setGeometry(0, 0, 1, 1);
    label_->show();
}

ShaderView::~ShaderView() { delete label_; }

bool ShaderView::load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                      int64_t size) {
    if (kindOf(typeTag) != BlockKind::Shader) return false;
    release();
    // Only a block that lies whole inside the file is read; a short read
    // keeps nothing, so no undefined bytes are ever looked at.
    const bool ok = loadShaderBytes(mode, path, typeTag, offset, size, bytes_);
    if (!ok) bytes_.clear();
    info_ = checkPixelShader(bytes_.data(), bytes_.size());
    label_->setText(textFromBytes(text()));
    if (ok) create();
    return ok;
}

std::string ShaderView::text() const { return describeShader(info_, bytes_.size()); }

// Nothing goes to the GPU: the token stream is shown, not run. The view
// counts as created when it holds a stream that passed the checks.
void ShaderView::create() { created_ = !bytes_.empty() && info_.wellFormed; }

void ShaderView::release() { created_ = false; }

void ShaderView::render() {}

void ShaderView::resize(int w, int h) {
    GLView::resize(w, h);
    label_->setGeometry(0, 0, w > 0 ? w : 1, h > 0 ? h : 1);
}

}  // namespace tavox
