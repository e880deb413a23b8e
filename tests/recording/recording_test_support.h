// Crafted pass records for the recording tests and a few reads of a finished file through
// HDF5's C library, so the tests check what is on disk, not what the writer meant to write.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "telemetry/pass_record.h"

namespace vireo::recording::testing {

// Pass k of a made-up run: 20 us steps on a loop clock that began at `start`, every field a
// function of k so any row can be checked on its own.
inline telemetry::PassRecord CraftedPass(std::uint64_t k, double start = 0.0, int cells = 4) {
  telemetry::PassRecord r;
  r.dt = 20e-6;
  r.loop_time = start + static_cast<double>(k + 1) * 20e-6;
  r.segment = static_cast<std::uint32_t>(k / 1000);
  r.cells = static_cast<std::uint8_t>(cells);
  for (std::size_t c = 0; c < telemetry::kMaxCells; ++c) {
    r.v[c] = -0.070 + 0.001 * static_cast<double>(c) + 1e-6 * static_cast<double>(k % 997);
    r.i[c] = 1e-9 * static_cast<double>(c) - 1e-12 * static_cast<double>(k % 991);
    r.dac[c] = static_cast<std::int16_t>(static_cast<int>(k % 4096) - 2048);
    r.flags[c] = static_cast<std::uint8_t>((k + c) % 8);
  }
  return r;
}

struct FileContents {
  bool opened = false;
  std::vector<double> t;
  std::vector<float> v;  // rows x cells
  std::vector<std::string> event_kinds;
  std::vector<std::string> event_details;
};

// Opens the way a reader of a growing (or crashed) recording must: single-writer/multiple-
// reader read mode.
inline FileContents ReadFile(const std::string& path) {
  FileContents out;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT);
  if (f < 0) return out;
  out.opened = true;
  auto read_all = [&](const char* name, hid_t mem_type, auto& into, hsize_t per_row) {
    const hid_t d = H5Dopen2(f, name, H5P_DEFAULT);
    const hid_t sp = H5Dget_space(d);
    hsize_t dims[2] = {0, 0};
    H5Sget_simple_extent_dims(sp, dims, nullptr);
    into.resize(dims[0] * per_row);
    if (!into.empty()) H5Dread(d, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, into.data());
    H5Sclose(sp);
    H5Dclose(d);
  };
  read_all("t", H5T_NATIVE_DOUBLE, out.t, 1);
  int cells = 0;
  const hid_t a = H5Aopen(f, "cells", H5P_DEFAULT);
  H5Aread(a, H5T_NATIVE_INT, &cells);
  H5Aclose(a);
  read_all("V", H5T_NATIVE_FLOAT, out.v, static_cast<hsize_t>(cells));

  struct Ev {
    char kind[32];
    char detail[256];
  };
  const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Ev));
  const hid_t s32 = H5Tcopy(H5T_C_S1);
  H5Tset_size(s32, 32);
  H5Tset_cset(s32, H5T_CSET_UTF8);
  const hid_t s256 = H5Tcopy(H5T_C_S1);
  H5Tset_size(s256, 256);
  H5Tset_cset(s256, H5T_CSET_UTF8);
  H5Tinsert(type, "kind", HOFFSET(Ev, kind), s32);
  H5Tinsert(type, "detail", HOFFSET(Ev, detail), s256);
  std::vector<Ev> events;
  read_all("events", type, events, 1);
  for (const Ev& e : events) {
    out.event_kinds.emplace_back(e.kind, strnlen(e.kind, sizeof e.kind));
    out.event_details.emplace_back(e.detail, strnlen(e.detail, sizeof e.detail));
  }
  H5Tclose(s32);
  H5Tclose(s256);
  H5Tclose(type);
  H5Fclose(f);
  return out;
}

}  // namespace vireo::recording::testing
