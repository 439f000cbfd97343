// Stands in for the kernel set while no module has registered kernels.
namespace nb::NB_KERNEL_NS {
int kernel_set_marker = 0;
}
