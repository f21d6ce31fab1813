#pragma once
// The tournament's calls the main screen makes, found on the "UIManager" object as a component's
// interface, so the main screen's view needs nothing of the tournament's own code.
namespace velkarn::ports {

class TournamentPort {
  public:
    virtual ~TournamentPort() = default;
    virtual void SetSameTeam() = 0;
    virtual void ContinueTourney() = 0;
    virtual void UpdateTournamentLevel() = 0;
};

}  // namespace velkarn::ports
