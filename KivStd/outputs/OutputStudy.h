#pragma once
// OutputStudy: what the outputs of a study (its output tree "Output", its output files and the
// output functions declared in it) need of the study that owns them: the study as a folder of
// the model, its output folder, which values it records, and whether its states are the steps
// of a time. Every study provides it (KivStudy); an output finds its study among its owners
// with a dynamic_cast to this class, and a study hands itself to its files as this class.

class KivFolder;
class KivOutputFolder;
class KivValue;

class OutputStudy {
public:
    // The study itself, as the folder of the model it is.
    virtual KivFolder* GetStudyFolder() = 0;
    // The study's output folder "Output".
    virtual KivOutputFolder& GetOutputFolder() const = 0;
    // Whether the value varies with the study and gets an output.
    virtual bool WantsOutputFor(const KivValue* value) const = 0;
    // Whether the study's states are steps in time, with the study time "t": true for a time
    // study (KivTimeStudy and derived), false for every other study.
    virtual bool HasTimeDependence() const = 0;

protected:
    // A study is never deleted through this class.
    ~OutputStudy() = default;
};
