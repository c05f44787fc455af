#pragma once

// What a process of this program sets up before Qt does anything, one file per operating system.
// Both program entries call it first, and so do the test mains.
namespace packer::system::runtime {

void prepare();

}  // namespace packer::system::runtime
