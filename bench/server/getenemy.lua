-- getenemy as the game sends it: a ladder position near the team's own, the team's name and its
-- session token. SESSIONS = "team:token:position,..." from the environment.
local sessions = {}
for item in string.gmatch(os.getenv("SESSIONS") or "", "[^,]+") do
  local team, token, position = item:match("^(.*):(.*):(%d+)$")
  table.insert(sessions, {team, token, tonumber(position)})
end
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local function enc(s) return (s:gsub("[^%w]", function(c) return string.format("%%%02X", string.byte(c)) end)) end
request = function()
  local s = sessions[math.random(#sessions)]
  return wrk.format(nil, nil, nil, "rank=" .. (s[3] + math.random(-14, 13)) .. "&teamnamePost=" .. enc(s[1]) ..
    "&tokenPost=" .. s[2])
end
response = function(status, headers, body)
  if status ~= 200 then io.stderr:write("getenemy answered " .. status .. "\n") end
end
