#pragma once

#include <cstdio>
#include <memory>

// A C stream closed when its owner goes.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;
