// Writes the seed corpora of the fuzz targets, made with the project's own
// writers: fuzz_seeds DIR creates DIR/<target>/<seed> files.
#include "fuzz/corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    tavox::fuzzing::writeSeedCorpora(argv[1]);
    return 0;
}
