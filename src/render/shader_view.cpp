#include "render/shader_view.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>

#include "assets/block_kind.h"
#include "formats/block_bytes.h"
#include "formats/shader_disasm.h"
#include "render/text.h"

namespace tavox {

ShaderView::ShaderView(GLDevice* device, QWidget* window)
    : GLView(device), label_(new QLabel(window)), panel_(new QPlainTextEdit(window)) {
    info_ = checkPixelShader(nullptr, 0);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setMargin(12);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    label_->setText(textFromBytes(text()));
    label_->setGeometry(0, 0, 1, 1);
    label_->show();
    // The disassembly: white on the background as the description, in a
    // fixed-width font, one instruction a line, scrolling both ways.
    panel_->setReadOnly(true);
    panel_->setLineWrapMode(QPlainTextEdit::NoWrap);
    panel_->setFrameShape(QFrame::NoFrame);
    panel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    panel_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: transparent; }"));
    panel_->viewport()->setAutoFillBackground(false);
    panel_->document()->setDocumentMargin(12);
    panel_->setGeometry(0, 0, 1, 1);
    panel_->show();
}

ShaderView::~ShaderView() {
    delete panel_;
    delete label_;
}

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
    disassembly_ = disassembleShader(bytes_.data(), bytes_.size());
    panel_->setPlainText(textFromBytes(disassembly_));
    placePanel();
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
    placePanel();
}

// The panel fills the window under the description's lines (the text
// margins of both keep them apart).
void ShaderView::placePanel() {
    const int top = label_->sizeHint().height() - label_->margin();
    const int w = width > 0 ? width : 1;
    panel_->setGeometry(0, top, w, height > top ? height - top : 1);
}

}  // namespace tavox
