// Reads arbitrary bytes as an EMG mesh, in the byte order chosen by the first
// byte, and writes the OBJ text of whatever was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/emg.h"
#include "model/obj_export.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    tavox::EmgMesh mesh;
    if (mesh.readEmg(mode, in, 0, (data[0] & 2) != 0)) {
        size_t written = 0;
        const tavox::ObjSink sink = [&](const char*, size_t n) {
            written += n;
            return true;
        };
        tavox::writeObjVertices(sink, mesh);
        tavox::writeObjFaces(sink, mesh, tavox::ObjNumbering{70000, 0, 70000});
    }
    return 0;
}
