// The directory one file transfer run keeps its files in, so that a run can never replace or
// remove a file it did not make: the server's paths name the local files, and any name is
// possible there, the component's own files included.
#pragma once

#include <string>
#include <vector>

namespace lanprobe {

/// A directory made for one run, in the current directory, named "FileTransferTest-" plus six
/// characters unique there and usable by its owner only. Unless kept, it goes with the run,
/// together with the files the run made in it.
class TransferDirectory {
 public:
  /// Makes the directory; raises MdaError "Error open file" when it cannot be made.
  TransferDirectory();
  /// Removes the run's files and the directory unless Keep() or Remove() was called.
  ~TransferDirectory();
  TransferDirectory(const TransferDirectory&) = delete;
  TransferDirectory& operator=(const TransferDirectory&) = delete;

  /// Absolute path of the directory.
  const std::string& path() const { return path_; }
  /// The path of the run's file `name` in it; from now on the file counts as the run's own.
  std::string Add(const std::string& name);
  /// Leaves the directory and its files for the operator.
  void Keep() { done_ = true; }
  /// Removes the run's files now (logging "DeleteFile()" for each; a file that cannot be removed
  /// does not change the result) and then the directory when nothing else is in it.
  void Remove();

 private:
  void RemoveFiles(bool log) noexcept;

  std::string path_;
  std::vector<std::string> files_;
  bool done_ = false;
};

}  // namespace lanprobe
