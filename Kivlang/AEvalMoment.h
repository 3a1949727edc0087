#pragma once
// AEvalMoment and AEvalMomentGroup: names for evaluation moments and for groups of them, as the
// global folders print them ("Const[2]", "Kivano.Model[6.7.8]"). A moment name stands for a list
// of moment numbers and may belong to a parent name; a group also lists the moment names it
// holds, which it prints after itself.

#include <iosfwd>
#include <string>
#include <vector>

class AEvalMoment {
public:
    AEvalMoment(std::string name, std::vector<int> moments, const AEvalMoment* parent = nullptr);
    AEvalMoment(const AEvalMoment&) = delete;
    AEvalMoment& operator=(const AEvalMoment&) = delete;
    virtual ~AEvalMoment() = default;

    const std::string& GetName() const { return m_name; }
    const std::vector<int>& GetMoments() const { return m_moments; }
    const AEvalMoment* GetParent() const { return m_parent; }
    // The parent's full name, "." and the own name; the own name alone without a parent or when
    // the parent's full name is empty.
    std::string FullName() const;
    // The full name, "[", the moment numbers separated by ".", "]" and a line end.
    virtual void Print(std::ostream& out) const;

private:
    std::string m_name;
    std::vector<int> m_moments;
    const AEvalMoment* m_parent;
};

class AEvalMomentGroup : public AEvalMoment {
public:
    using AEvalMoment::AEvalMoment;

    // Adds a moment name that the group holds (not owned).
    void AddMember(const AEvalMoment* member) { m_members.push_back(member); }
    const std::vector<const AEvalMoment*>& GetMembers() const { return m_members; }
    // The group's own line, then the line of each member in order.
    void Print(std::ostream& out) const override;

private:
    std::vector<const AEvalMoment*> m_members;
};
