#pragma once

namespace tarvelo::bindings {
// Tells the GPU layer where the `gpu` extra keeps wgpu-native: the resources/
// folder of the installed `wgpu` package, found with importlib.util.find_spec at
// the first GPU use, without importing the package.
void install_gpu_library_locator();
}  // namespace tarvelo::bindings
