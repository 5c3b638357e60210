// libarchive, opened when an update is unpacked: with it the program would load and bind three
// more libraries at every start for a step that runs once in a while. These are the functions
// the program calls; one that is missing here is a link error, not a run-time one.
#include <archive.h>
#include <archive_entry.h>

#include "platform/linux/lazy_library.hpp"

namespace {
// constinit demands constant initialisation, so the object is ready before any dynamic initialiser
// could call a stub.
constinit nv::platform::linux_impl::LazyLibrary archive_library("libarchive.so.13");
}  // namespace

// Each stub passes its own name, which must match the libarchive function whose signature it
// repeats.
#define REAL(name) NV_LAZY_REAL(archive_library, name)

extern "C" {

// The text belongs to the archive handle; copy it before the handle is freed.
const char* archive_error_string(struct archive* a) { return REAL(archive_error_string)(a); }

// Reading runs in a fixed order: create the handle, enable filters and formats, open the file,
// then alternate headers with their data, and free the handle last.
struct archive* archive_read_new(void) {
  return REAL(archive_read_new)();
}
// A reader recognises only what was enabled before opening; with these stubs that is tar,
// compressed with gzip, xz or zstd.
int archive_read_support_filter_gzip(struct archive* a) { return REAL(archive_read_support_filter_gzip)(a); }
int archive_read_support_filter_xz(struct archive* a) { return REAL(archive_read_support_filter_xz)(a); }
int archive_read_support_filter_zstd(struct archive* a) { return REAL(archive_read_support_filter_zstd)(a); }
int archive_read_support_format_tar(struct archive* a) { return REAL(archive_read_support_format_tar)(a); }
int archive_read_open_filename(struct archive* a, const char* name, size_t block) {
  return REAL(archive_read_open_filename)(a, name, block);
}
// The entry handed back belongs to the reader and is reused for the next header, so it must not go
// to archive_entry_free.
int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  return REAL(archive_read_next_header)(a, entry);
}
// The block points into the library's own buffer and is good only until the next read. The offset
// can jump ahead of the previous block's end when the file is sparse.
int archive_read_data_block(struct archive* a, const void** buff, size_t* size, la_int64_t* offset) {
  return REAL(archive_read_data_block)(a, buff, size, offset);
}
int archive_read_free(struct archive* a) { return REAL(archive_read_free)(a); }

struct archive* archive_write_new(void) {
  return REAL(archive_write_new)();
}
// This writer creates files on disk from entries, where archive_write_new produces an archive.
struct archive* archive_write_disk_new(void) {
  return REAL(archive_write_disk_new)();
}
// The ARCHIVE_EXTRACT_ bits choose what is restored and which path checks run, so set them before
// the first header is written.
int archive_write_disk_set_options(struct archive* a, int flags) {
  return REAL(archive_write_disk_set_options)(a, flags);
}
int archive_write_add_filter_gzip(struct archive* a) { return REAL(archive_write_add_filter_gzip)(a); }
int archive_write_set_format_pax_restricted(struct archive* a) {
  return REAL(archive_write_set_format_pax_restricted)(a);
}
int archive_write_open_filename(struct archive* a, const char* name) {
  return REAL(archive_write_open_filename)(a, name);
}
int archive_write_header(struct archive* a, struct archive_entry* entry) {
  return REAL(archive_write_header)(a, entry);
}
la_ssize_t archive_write_data(struct archive* a, const void* buff, size_t size) {
  return REAL(archive_write_data)(a, buff, size);
}
// Works with the disk writer only; passing on the offset from archive_read_data_block keeps the
// holes of sparse files.
la_ssize_t archive_write_data_block(struct archive* a, const void* buff, size_t size, la_int64_t offset) {
  return REAL(archive_write_data_block)(a, buff, size, offset);
}
int archive_write_finish_entry(struct archive* a) { return REAL(archive_write_finish_entry)(a); }
// Buffered output and the archive's end are written here, so a full disk may show up only in this
// result.
int archive_write_close(struct archive* a) { return REAL(archive_write_close)(a); }
int archive_write_free(struct archive* a) { return REAL(archive_write_free)(a); }

struct archive_entry* archive_entry_new(void) {
  return REAL(archive_entry_new)();
}
void archive_entry_free(struct archive_entry* e) { REAL(archive_entry_free)(e); }
const char* archive_entry_pathname(struct archive_entry* e) { return REAL(archive_entry_pathname)(e); }
const char* archive_entry_symlink(struct archive_entry* e) { return REAL(archive_entry_symlink)(e); }
// Null unless the entry is a hard link, which the file type alone does not reveal.
const char* archive_entry_hardlink(struct archive_entry* e) { return REAL(archive_entry_hardlink)(e); }
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) { return REAL(archive_entry_filetype)(e); }
__LA_MODE_T archive_entry_perm(struct archive_entry* e) { return REAL(archive_entry_perm)(e); }
void archive_entry_set_pathname(struct archive_entry* e, const char* name) {
  REAL(archive_entry_set_pathname)(e, name);
}
void archive_entry_set_symlink(struct archive_entry* e, const char* target) {
  REAL(archive_entry_set_symlink)(e, target);
}
void archive_entry_set_filetype(struct archive_entry* e, unsigned int type) {
  REAL(archive_entry_set_filetype)(e, type);
}
void archive_entry_set_perm(struct archive_entry* e, __LA_MODE_T perm) { REAL(archive_entry_set_perm)(e, perm); }
// The tar header precedes the data and carries the size, so set it before archive_write_header;
// data beyond it is not stored.
void archive_entry_set_size(struct archive_entry* e, la_int64_t size) { REAL(archive_entry_set_size)(e, size); }

}  // extern "C"
