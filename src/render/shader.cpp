/*
 * Turns a pair of program texts into a linked GL program and sets its uniforms. create() takes the
 * program the device keeps for the same texts or links a new one, then reads its active uniforms
 * into tables of sampler units and bone locations. The setters look names or slots up and write to
 * whatever program is bound, so create() and render() must come before them. A failure leaves
 * program_ at 0, which the lookups answer with -1 and the setters with false.
 */
#include "render/shader.h"

#include <cstdio>

#include <QOpenGLFunctions_3_3_Core>

#include "assets/output_file.h"
#include "render/render_messages.h"

namespace tavox {

namespace {

QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }

// The reported length counts the terminating null, so the text is read at full length and then
// trimmed of nulls and line ends. An object without a log gives an empty string.
std::string infoLog(QOpenGLFunctions_3_3_Core* gl, GLuint object, bool program) {
    GLint length = 0;
    if (program)
        gl->glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        gl->glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        if (program)
            gl->glGetProgramInfoLog(object, length, nullptr, text.data());
        else
            gl->glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

// Compiles one stage; 0 with the compiler's text in `log` on failure.
GLuint compileStage(QOpenGLFunctions_3_3_Core* gl, GLenum type, const std::string& source, std::string& log) {
    GLuint shader = gl->glCreateShader(type);
    if (!shader) {
        log = "E_OUTOFMEMORY";
        return 0;
    }
    const char* text = source.c_str();
    // With no array of lengths, GL reads the text up to its terminating null.
    gl->glShaderSource(shader, 1, &text, nullptr);
    gl->glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log = infoLog(gl, shader, false);
        // A driver may fail without a log; the fixed text keeps the report from being blank.
        if (log.empty()) log = "compilation failed";
        gl->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The error log holds the text of the last failure (the file is truncated each time).
void writeErrorLog(const std::string& text) {
    OutputFile out;
    // A file that cannot be created is passed over, since link() also shows the text through
    // showRenderMessage().
    if (out.create(Shader::errorLogPath())) {
        out.write(text + "\n");
        out.close();
    }
}

bool isSampler(GLenum type) {
    switch (type) {
        case GL_SAMPLER_1D:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_1D_SHADOW:
        case GL_SAMPLER_2D_SHADOW:
        case GL_SAMPLER_2D_ARRAY:
        case GL_SAMPLER_2D_ARRAY_SHADOW:
        case GL_SAMPLER_CUBE_SHADOW:
        case GL_SAMPLER_2D_RECT:
        case GL_SAMPLER_2D_RECT_SHADOW:
            return true;
        default:
            return false;
    }
}

}  // namespace

// --- Shader -----------------------------------------------------------------

Shader::Shader(GLDevice* device, std::string vertexText, std::string pixelText, VertexDeclaration declaration)
    : GLResource(device),
      vertexText_(std::move(vertexText)),
      pixelText_(std::move(pixelText)),
      declaration_(declaration) {}

Shader::Shader(GLDevice* device, const ProgramTexts& texts)
    : Shader(device, texts.vertex, texts.pixel, texts.declaration) {
    drawsWireframe_ = texts.drawsWireframe;
}

// Returns a reference, so assigning to it redirects the log for every Shader.
std::string& Shader::errorLogPath() {
    static std::string path = "err.txt";
    return path;
}

void Shader::create() {
    if (program_) return;  // made already: creating again changes nothing
    if (!functionsOf(device)) return;
    // The null between the texts keeps different pairs apart: "ab" with "c" and "a" with "bc"
    // would otherwise both give "abc".
    const std::string key = vertexText_ + '\0' + pixelText_;
    program_ = device->keptProgram(key);
    if (!program_) {
        link();
        device->keepProgram(key, program_);
    }
    // Needed for a kept program too, because the tables belong to this Shader and not to the
    // program. Assigning the units again gives the same numbers, as the uniforms of one linked
    // program keep their order.
    inspect();
}

void Shader::link() {
    auto* gl = functionsOf(device);
    std::string log;
    const GLuint vs = compileStage(gl, GL_VERTEX_SHADER, vertexText_, log);
    if (!vs) {
        writeErrorLog(log);
        showRenderMessage(log, "Vertex Shader Compile Error", MessageIcon::Warning);
    }
    // Compiled even when the vertex stage failed, so that one run reports both errors. The log
    // file then holds the pixel stage's text, the later of the two.
    const GLuint fs = compileStage(gl, GL_FRAGMENT_SHADER, pixelText_, log);
    if (!fs) {
        writeErrorLog(log);
        std::fprintf(stdout, "%s\n", log.c_str());
        std::fflush(stdout);
        showRenderMessage(log, "Pixel Shader Compile Error", MessageIcon::Warning);
    }
    if (!vs || !fs) {
        // One stage may have compiled while the other failed; it has to be deleted here, as no
        // program takes it over.
        for (GLuint stage : {vs, fs})
            if (stage) gl->glDeleteShader(stage);
        return;
    }
    const GLuint program = gl->glCreateProgram();
    for (GLuint stage : {vs, fs}) gl->glAttachShader(program, stage);
    gl->glLinkProgram(program);
    for (GLuint stage : {vs, fs})
        if (stage) {
            // A shader that is still attached is only marked for deletion, so it is detached
            // first. The linked program no longer needs it.
            gl->glDetachShader(program, stage);
            gl->glDeleteShader(stage);
        }
    GLint ok = GL_FALSE;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The two programs compiled but do not fit together.
        log = infoLog(gl, program, true);
        gl->glDeleteProgram(program);
        writeErrorLog(log);
        showRenderMessage(log, "Shader Link Error", MessageIcon::Warning);
        return;
    }
    // Reached only after a successful link, so program_ never holds a half-made program.
    program_ = program;
}

void Shader::inspect() {
    samplerStages_.clear();
    boneLocations_.clear();
    bonesAre4x3_ = false;
    auto* gl = functionsOf(device);
    if (!gl || !program_) return;
    // glUniform1i writes to the bound program, so this one is bound for the loop and the caller's
    // program is put back afterwards.
    GLint previous = 0;
    gl->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl->glUseProgram(program_);
    GLint count = 0, longest = 0;
    gl->glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    gl->glGetProgramiv(program_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // The longest length includes the terminating null, so every name fits. At least one byte is
    // kept for a program without uniforms.
    std::string name(static_cast<size_t>(longest > 0 ? longest : 1), '\0');
    int nextUnit = 0;
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl->glGetActiveUniform(program_, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size,
                               &type, name.data());
        std::string uniform(name.data(), static_cast<size_t>(length > 0 ? length : 0));
        // GL lists an array under its first element: "tones[0]" is stored as "tones", so callers
        // look it up by its plain name.
        if (uniform.size() > 3 && uniform.compare(uniform.size() - 3, 3, "[0]") == 0)
            uniform.resize(uniform.size() - 3);
        if (isSampler(type)) {
            // Every sampler gets a texture unit of its own, in the order the
            // linker lists them.
            const GLint at = gl->glGetUniformLocation(program_, uniform.c_str());
            if (at >= 0) {
                // The unit number advances only for a sampler that has a location, so three such
                // samplers get units 0, 1 and 2.
                gl->glUniform1i(at, nextUnit);
                samplerStages_[uniform] = nextUnit++;
            }
        } else if (uniform == uniforms::kBones && (type == GL_FLOAT_MAT4 || type == GL_FLOAT_MAT4x3)) {
            bonesAre4x3_ = type == GL_FLOAT_MAT4x3;
            for (GLint k = 0; k < size; ++k) {
                const std::string element = uniforms::kBones + ("[" + std::to_string(k) + "]");
                // Element k always goes to entry k, even when its location is -1, so slot numbers
                // stay equal to array indices. With size 3 the names end in [0], [1] and [2].
                boneLocations_.push_back(gl->glGetUniformLocation(program_, element.c_str()));
            }
        }
    }
    gl->glUseProgram(static_cast<GLuint>(previous));
}

void Shader::release() {
    // The device keeps the linked program for every Shader of these texts.
    program_ = 0;
    samplerStages_.clear();
    boneLocations_.clear();
}

void Shader::render() {
    if (auto* gl = functionsOf(device)) gl->glUseProgram(program_);
}

int Shader::samplerStage(std::string_view name) const {
    // The map's transparent comparison takes the string_view as it is, without building a string.
    auto found = samplerStages_.find(name);
    return found == samplerStages_.end() ? -1 : found->second;
}

int Shader::uniformLocation(const char* name) const {
    auto* gl = functionsOf(device);
    if (!gl || !program_) return -1;
    return gl->glGetUniformLocation(program_, name);
}

bool Shader::setMatrix(const char* name, const Matrix4& value) const {
    const int at = uniformLocation(name);
    if (at < 0) return false;
    // A location of 0 or more proves that the device has its functions, so they are not checked
    // again. Untransposed, each run of four floats becomes one column in the program.
    functionsOf(device)->glUniformMatrix4fv(at, 1, GL_FALSE, value.data());
    return true;
}

bool Shader::setVector(const char* name, const float (&value)[4]) const {
    const int at = uniformLocation(name);
    if (at < 0) return false;
    functionsOf(device)->glUniform4fv(at, 1, value);
    return true;
}

bool Shader::setBone(int slot, const float* m) const {
    // Without a bones array boneSlots() is 0, so this test refuses every slot.
    if (slot < 0 || slot >= boneSlots()) return false;
    const int at = boneLocations_[static_cast<size_t>(slot)];
    auto* gl = functionsOf(device);
    if (at < 0 || !gl) return false;
    if (bonesAre4x3_) {
        // Four rows of three columns: the fourth column is left out.
        const float rows[12] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10], m[12], m[13], m[14]};
        // A GLSL mat4x3 has four columns of three values, so each shortened row becomes a column:
        // m[12], m[13] and m[14] fill the last one.
        gl->glUniformMatrix4x3fv(at, 1, GL_FALSE, rows);
    } else {
        gl->glUniformMatrix4fv(at, 1, GL_FALSE, m);
    }
    return true;
}

}  // namespace tavox
