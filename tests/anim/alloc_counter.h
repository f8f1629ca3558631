#pragma once
// The number of operator new calls so far in this test program (the
// program's operator new counts them).
namespace tavox::test {
long allocationCount();
}
