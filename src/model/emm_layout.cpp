/*
 * Parses the header and a window of the material table into absolute positions and extents, then
 * describes the result as spans and pointers. A whole parse also reads each material's name and
 * parameters under a shared budget of structures; otherwise they stay empty until parseMaterial is
 * called for a material. Problems are recorded in the status of the block or the material, and
 * what was parsed before them is kept.
 */
#include "model/emm_layout.h"

#include "model/emm.h"

namespace tavox {

EmmLayout parseEmmLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits) {
    EmmLayout l;
    l.offset = offset;
    l.size = size;
    // Only records the failure; the parse still goes on from here.
    if (offset + 8 > in.size()) l.status.fail("the header runs past the end of the file");
    in.seek(offset + 6);
    readU16(mode, in, l.tableOffset);
    const int64_t t = offsetPosition(offset, l.tableOffset);
    l.table = t;
    in.seek(t);
    readU16(mode, in, l.storedCount);
    // The materials with the next one's offset, which ends the last of them.
    const OffsetTableWindow table =
        readOffsetTable(mode, in, t + 4, l.storedCount, limits, true, l.status, "material", "materials");
    l.count = table.count;
    l.first = table.first;
    l.materials.resize(table.size);
    // The table's own structures are charged first, so the materials share what is left.
    size_t used = l.status.structuresRead;
    for (size_t k = 0; k < table.size; ++k) {
        EmmMaterialLayout& m = l.materials[k];
        const std::vector<uint32_t>& offsets = table.values;
        m.slot = table.slot(k);
        m.materialOffset = offsets[k];
        // Counted from the table, not from the block. With offsets 32 and 140 the first material's
        // extent is 108: a name (32), an 8-byte parameter (40) and a 4-byte one (36).
        m.start = offsetPosition(t, offsets[k]);
        // Every material but the last runs to the next one; the last to the
        // end of the EMM block.
        m.extent = l.first + k + 1 < l.count ? int64_t{offsets[k + 1]} - offsets[k] : offset + size - m.start;
        if (limits.whole) {
            parseMaterial(mode, in, m, LayoutStatus::left(limits.budget, used));
            used += m.status.structuresRead;
        }
    }
    return l;
}

void parseMaterial(EndianMode mode, InputStream& in, EmmMaterialLayout& m, size_t budget) {
    in.seek(m.start);
    m.name = readName32(mode, in);
    // c counts from the material's start, past its name. An extent of 32 or less, even a negative
    // one from descending offsets, gives no parameters.
    for (int64_t c = 32; c < m.extent;) {
        if (m.status.structuresRead >= budget) {
            m.status.fail("stopped after " + std::to_string(m.parameters.size()) +
                          " parameters: the budget of structures ran out");
            break;
        }
        EmmParameterLayout p;
        p.start = m.start + c;
        in.seek(p.start);
        p.name = readName32(mode, in);
        p.valueSize = static_cast<uint8_t>(materialValueLength(p.name));
        readBytes(mode, in, p.value, p.valueSize);
        // A parameter cut short by the end of the file ends the material.
        if (in.failed()) {
            m.status.fail("parameter " + std::to_string(m.parameters.size()) + " runs past the end of the file");
            break;
        }
        // Counted and stored only after a complete read. Each round adds 36 or 40 to c, so the
        // loop ends.
        ++m.status.structuresRead;
        c += p.size();
        m.parameters.push_back(std::move(p));
    }
}

ContainerLayout containerLayout(const EmmLayout& emm, int64_t fileSize) {
    // Header and table, then a name and the parameters per material, matching the spans added
    // below: two materials with 3 and 1 parameters give 2 + 4 + 2 = 8.
    size_t structures = 2;
    for (const EmmMaterialLayout& m : emm.materials) structures += 1 + m.parameters.size();
    ContainerLayout l(BlockKind::Emm, emm.offset, emm.size, structures);
    l.adopt(emm.status);
    l.addSpan(SpanKind::EmmHeader, emm.offset, 8);
    l.addPointer(emm.offset + 6, 2, emm.offset, emm.table);
    // Sized by the stored count, so the span covers the declared table even where slots lie past
    // the file's end.
    l.addSpan(SpanKind::MaterialTable, emm.table, 4 + 4 * int64_t{emm.storedCount});
    for (size_t k = 0; k < emm.materials.size(); ++k) {
        const EmmMaterialLayout& m = emm.materials[k];
        // Counted from the table's start, so a windowed parse keeps the true material numbers.
        const auto index = static_cast<uint32_t>(emm.first + k);
        l.adopt(m.status, "material " + std::to_string(index) + ": ");
        l.addPointer(m.slot, 4, emm.table, m.start);
        l.addSpan(SpanKind::MaterialName, m.start, 32, index);
        for (size_t j = 0; j < m.parameters.size(); ++j)
            l.addSpan(SpanKind::MaterialParameter, m.parameters[j].start, m.parameters[j].size(), index,
                      static_cast<uint32_t>(j));
    }
    l.finish(fileSize);
    return l;
}

}  // namespace tavox
