#pragma once
// Files made by our own writers that the fuzz targets start from and that
// the application's damaged-file test mutates: the demo set in both byte
// orders and a container that holds a block of every kind.

#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "writers/byte_writer.h"

namespace tavox::fuzzing {

struct SampleFile {
    std::string name;  // a file name, unique within one byte order
    EndianMode mode;   // the byte order the file was written in
    writers::Bytes bytes;
};

// Whole files as the application opens them, in both byte orders.
std::vector<SampleFile> sampleFiles();

// Writes the seed corpus of every fuzz target: DIR/<target>/<seed>.
void writeSeedCorpora(const std::string& dir);

}  // namespace tavox::fuzzing
