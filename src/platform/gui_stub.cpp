// Keeps the GUI library non-empty until the window and bridge land in linux/gui/.
namespace nv::platform {
int gui_library_anchor = 0;
}
