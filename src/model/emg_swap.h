#pragma once
// The kernels behind swapEmgVertices. The best one the processor has is used;
// tests switch between them to check that they all give the same bytes.

namespace tavox {

enum class SwapKernel { Best, Scalar, Ssse3, Avx2 };
// Makes the swaps use `kernel`; false (and no change) when the processor
// does not have it.
bool useSwapKernel(SwapKernel kernel);

}  // namespace tavox
