-- getenemy at a random ladder position; TEAMS comes from the environment.
local teams = tonumber(os.getenv("TEAMS") or "10000")
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
request = function()
  return wrk.format(nil, nil, nil, "rank=" .. math.random(1, teams))
end
