#pragma once

#include <arvolt/streamcore/ITransform.h>

#include <memory>
#include <vector>

namespace arvolt {

// Runs its steps in order on one data record; the first result that is not done ends the run.
template <class T, class Base = ITransform<T>> class TransformationPipeline : public Base
{
public:
    TransformationPipeline() = default;
    TransformationPipeline(TransformationPipeline const&) = delete;
    TransformationPipeline& operator=(TransformationPipeline const&) = delete;

    // Takes ownership of the step.
    TransformationPipeline& add(ITransform<T>* step)
    {
        transforms.emplace_back(step);
        return *this;
    }

    TransformResult transform(T& data) override
    {
        for (auto const& step : transforms) {
            TransformResult result = step->transform(data);
            if (result.status != TransformResult::Done) {
                return result;
            }
        }
        return TransformResult();
    }

    std::vector<std::unique_ptr<ITransform<T>>> transforms;
};

// A pipeline whose failing step may also throw: a std::exception ends the run as failed with its text.
template <class T, class Pipeline = TransformationPipeline<T>> class TryCatchTransform : public Pipeline
{
public:
    TransformResult transform(T& data) override
    {
        try {
            return Pipeline::transform(data);
        } catch (std::exception const& e) {
            TransformResult failed;
            failed.status = TransformResult::Failed;
            failed.message = e.what();
            return failed;
        }
    }
};

} // namespace arvolt
