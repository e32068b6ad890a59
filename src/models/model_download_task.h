// ModelDownloadTask: one running download of a model file. The repository holds one while
// a download runs.
#pragma once

namespace quillet {

class ModelDownloadTask {
public:
    virtual ~ModelDownloadTask() = default;
    // The share of the file received so far, 0 to 1 (the status menu shows it).
    virtual double fractionCompleted() const { return 0; }
};

}  // namespace quillet
