// ModelDownloadTask: one running download of a model file. The repository holds one while
// a download runs.
#pragma once

namespace quillet {

class ModelDownloadTask {
public:
    virtual ~ModelDownloadTask() = default;
};

}  // namespace quillet
