#include "commands/tree_readers.h"

#include "model/emg.h"
#include "model/emm.h"
#include "model/emo.h"

namespace tavox {

TreeReaders formatTreeReaders() {
    TreeReaders readers = containerTreeReaders();
    readers.emo = listEmoParts;
    readers.emg = listEmg;
    readers.emm = listEmm;
    readers.material = listMaterial;
    return readers;
}

}  // namespace tavox
